// AVI files: open (read with deny-write, create, or write into an existing file), the file's
// information, its streams by type and index, new streams, and completion on the last release.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/avi/avi_stream.h"
#include "platform/avi/avi_types.h"
#include "platform/avi/counted_handle.h"

namespace avi {

class FileCore;    // the open file shared by its handles and its streams
class LockedFile;  // an open file with its lock (locked_file.h)

// Completes the file (headers, index) when it was opened for writing, and closes it.
Status CompleteFile(FileCore& core);

// A counted handle on an open AVI file (see CountedHandle). Copies share the file; each stream
// got from it holds a handle too, until the stream's own last handle lets go. So the last
// release of a handle on the file or on one of its streams completes it.
class FileHandle : public CountedHandle<FileCore, CompleteFile> {
 public:
  using CountedHandle::CountedHandle;

  // The file's information. Its frame size is the one the first video stream's format gives
  // (what a decoder delivers), whatever the main header says; the main header's only when the
  // stream has no format with a size.
  Status Info(FileInfo* info) const;

  // The index-th stream (from 0) whose fccType is `type`. AVIERR_NODATA when there is none.
  Status GetStream(StreamHandle* stream, FourCC type, long index) const;

  // A new, empty stream from `info`, kept field for field except dwLength and
  // dwSuggestedBufferSize, which follow what is written. Only on files opened for writing.
  Status CreateStream(StreamHandle* stream, const StreamInfo& info);

  // A new file only, before its first chunk: the chunks (from the stream's dwStart on, in
  // order) of a stream that will be added to the file after it is completed, with the header
  // `info` it will have. The file then leaves a JUNK chunk of each one's size just before the
  // first video frame of its time, and the stream, when added chunk by chunk with those sizes,
  // fills them: it lies interleaved with the video, without moving it. Chunks that start
  // after the last frame are appended then. AVIERR_UNSUPPORTED on any other file.
  Status PlanStream(const StreamInfo& info, const std::vector<PlannedChunk>& chunks);

  // Release (CountedHandle::Release) lets go of this handle. When nothing else holds the file
  // (no handle, no stream), a file opened for writing is completed (headers, index) and closed;
  // the completion's result is returned then, and 0 otherwise.

 private:
  friend class FileStream;
};

// Opens the file at `path`:
// - OF_SHARE_DENY_WRITE (with OF_READ): for reading, while others may read but not write it;
// - OF_WRITE | OF_CREATE: a new file, replacing an existing one;
// - OF_WRITE | OF_CREATE_NEW: a new file where nothing is, not even a link (AVIERR_FILEOPEN);
// - OF_WRITE: an existing AVI file, keeping its streams; new streams are added to it.
// While a handle of this program reads a file, opening it for writing is refused
// (AVIERR_FILEOPEN), across handles and processes; so is reading a file being written.
// Every reading handle denies writers (OF_READ alone as well as with OF_SHARE_DENY_WRITE).
// OF_WRITE on a file that has no room in its header for another stream (one made by another
// writer) rewrites it into a file beside it, which replaces it when the handle completes.
// A file that is not an AVI file gives AVIERR_BADFORMAT (its cause AVIERR_NOTAVI); a missing one
// AVIERR_FILEOPEN.
Status FileOpen(FileHandle* file, const std::string& path, unsigned mode);
// Reads the AVI file `open` holds open for reading (LockedFile::Access::kRead: others may read it
// but not write it) through that file, which other readers may share: its name is not opened again.
Status FileOpen(FileHandle* file, std::shared_ptr<LockedFile> open);

// Deletes the file at `path`, unless a handle of this program reads or writes it
// (AVIERR_FILEOPEN then, and the file stays). A missing file is AVIERR_FILEOPEN too.
Status DeleteFile(const std::string& path);

// Whether a handle of this program (in any process) reads or writes the file at `path`, through
// whichever of its names: a file that would then refuse to be deleted or replaced. False for a
// missing file.
bool FileInUse(const std::string& path);

}  // namespace avi
