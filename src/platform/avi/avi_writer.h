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
  // Chunks go after the data of the file that `layout` was read from (layout->appendable):
  // into its movi list, over its idx1, or into a new RIFF AVIX after an OpenDML file's last RIFF.
  // Nothing before that point changes until completion rewrites the header region.
  static std::unique_ptr<AviWriter> ForExistingFile(LockedFile* file, AviLayout* layout);

  // Whether a file read as `layout` has room in its header region for the header its streams
  // need now, so that a stream can be added in place.
  static bool HeaderFitsExisting(const AviLayout& layout);

  // A new file only, before its first chunk: the chunks of a stream that will be added later
  // (`info` places them in time). Before each frame of the first video stream, a JUNK chunk of
  // exactly each planned chunk's size is left for the planned chunks that start before that
  // frame (so each follows the frame that shows when it starts), and at completion after the
  // last frame for those that start while it shows; chunks that start later are left for the
  // addition to append.
  Status PlanStream(const StreamInfo& info, std::vector<PlannedChunk> chunks);

  // Appends one chunk of the stream's data. AVIERR_FILEWRITE when the system refuses it.
  // Adding to an existing file, a chunk goes into the next JUNK chunk left for it when its size
  // is the one planned, and after the data as before once one is not.
  Status WriteChunk(int stream, const void* data, std::uint32_t size, bool key);
  // Appends a palette change ("00pc") of a video stream, in force from its next frame on.
  Status WritePaletteChange(int stream, const void* data, std::uint32_t size);
  // The largest chunk the writer takes.
  static std::uint32_t MaxChunkBytes();

  // Whether the header as the streams now stand fits the room written for it (always, before
  // the first chunk of a new file).
  bool HeaderFits() const;

  // Closes the last RIFF, writes the indexes and then the header, in that order, so that a
  // header never claims data that was not written. With `sync`, the data and indexes reach the
  // disk before the header, and the header before Complete returns (a file that replaces
  // another). AVIERR_FILEWRITE if any write failed. An addition to an existing file that cannot
  // be completed is undone, leaving the file as it was.
  Status Complete(bool sync);

  // The RIFF size limit, lowered by tests so that OpenDML files stay small; 0 restores 1 GiB.
  static void SetMaxRiffBytesForTesting(std::uint64_t bytes);

 private:
  AviWriter(LockedFile* file, AviLayout* layout) : file_(file), layout_(layout) {}

  Status Start();
  Status StartRiff();
  Status CloseRiff(bool last);
  Status WriteHeader();
  std::uint64_t IndexBytesWith(int stream) const;
  bool RiffHasChunks() const;
  void Restore();
  Status ReserveGapsUpTo(const StreamRecord& video);
  Status MakeRoom(std::uint64_t need, int stream);
  void FindGaps();
  bool FillGap(int stream, const void* data, std::uint32_t size, bool key, Status* result);
  Status IndexFilledGaps();
  bool WriteJunk(std::uint64_t at, std::uint64_t totalBytes, bool keepOriginal);

  LockedFile* file_;
  AviLayout* layout_;
  bool existing_ = false;
  bool started_ = false;
  bool ownRiff_ = false;     // the last RIFF is one we write into and close
  // The first write that failed, with its reason; later failures return it.
  Status Failed();
  Status Failed(Error error);
  Status failure_;
  bool broken_ = false;      // a structural write failed: only completion's cleanup is left
  bool writeFailed_ = false;
  std::uint64_t pos_ = 0;    // where the next chunk goes
  std::vector<std::size_t> riffFirst_;  // per stream, its first index entry in the current RIFF

  // The planned stream of a new file and how far its room is left.
  StreamInfo planInfo_;
  std::vector<PlannedChunk> plan_;
  std::size_t planNext_ = 0;
  std::size_t plannedInRiff_ = 0;  // room left in the current RIFF for planned chunks

  // Adding to an existing file: the JUNK chunks left for the added chunks, in file order, and
  // each RIFF's room for the added stream's standard index (and the first RIFF's for idx1).
  struct Gap {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;  // header included
    std::size_t riff = 0;
  };
  std::vector<Gap> gaps_;
  std::size_t nextGap_ = 0;
  bool gapsOpen_ = false;  // chunks still go into gaps; false once one was appended
  std::vector<Gap> indexRoom_;  // per RIFF; bytes 0: none
  struct Filled {
    int stream;
    std::size_t entry;
    std::size_t riff;
  };
  std::vector<Filled> filled_;

  // What an addition to an existing file changes before its completion, to put back.
  struct Original {
    std::uint64_t size = 0;
    std::uint64_t tailOffset = 0;
    std::vector<std::uint8_t> tail;    // from the end of movi to the end of the file (idx1)
    std::uint8_t riffSize[4] = {};
    std::uint8_t moviSize[4] = {};
    std::vector<std::uint8_t> header;  // the header region
    bool singleRiff = false;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> overwritten;  // in place, inside the data
  } original_;
};

}  // namespace avi
