// Writing chunks into an AVI file: a new one, or after the data of an existing one.
// Like FFmpeg's muxer, it writes placeholders and patches them on completion: RIFF and movi
// sizes, the header's counters, and the JUNK that turns into OpenDML super indexes. The first
// RIFF stays an AVI 1.0 file with idx1; before it would pass 1 GiB, the file continues in RIFF
// AVIX lists, each with standard index chunks (ix00) that the super indexes point to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/avi/avi_layout.h"
#include "platform/avi/avi_types.h"
#include "platform/avi/locked_file.h"

namespace avi {

class AviWriter {
 public:
  // An empty file; `layout` holds the streams. Nothing is written before the first chunk.
  static std::unique_ptr<AviWriter> ForNewFile(LockedFile* file, AviLayout* layout);
  // Appends one chunk of the stream's data. AVIERR_FILEWRITE when the system refuses it.
  HRESULT WriteChunk(int stream, const void* data, std::uint32_t size, bool key);
  // The largest chunk the writer takes.
  static std::uint32_t MaxChunkBytes();

  // Whether the header as the streams now stand fits the room written for it (always, before
  // the first chunk of a new file).
  bool HeaderFits() const;

  // Closes the last RIFF, writes the indexes, patches the header and flushes the file to disk.
  // AVIERR_FILEWRITE if any write failed.
  HRESULT Complete();

  // The RIFF size limit, lowered by tests so that OpenDML files stay small; 0 restores 1 GiB.
  static void SetMaxRiffBytesForTesting(std::uint64_t bytes);

 private:
  AviWriter(LockedFile* file, AviLayout* layout) : file_(file), layout_(layout) {}

  HRESULT Start();
  HRESULT CloseRiff(bool last);
  HRESULT WriteHeader();

  LockedFile* file_;
  AviLayout* layout_;
  bool started_ = false;
  bool ownRiff_ = false;     // the last RIFF is one we write into and close
  bool broken_ = false;      // a structural write failed: only completion's cleanup is left
  bool writeFailed_ = false;
  std::uint64_t pos_ = 0;    // where the next chunk goes
  std::vector<std::size_t> riffFirst_;  // per stream, its first index entry in the current RIFF

};

}  // namespace avi
