// A stream of samples: the interface that the file's own streams and the compressing stream
// of platform/codec both implement, so that callers read and write them alike.
#pragma once

#include <memory>

#include "platform/avi/avi_types.h"
#include "platform/avi/counted_handle.h"

namespace avi {

class Stream {
 public:
  virtual ~Stream() = default;

  // The stream's header. dwLength is the current length in samples (what was written so far
  // for a stream being written); dwSuggestedBufferSize is the largest chunk.
  virtual Status Info(StreamInfo* info) const = 0;

  // First sample number (dwStart) and length in samples.
  virtual long Start() const = 0;
  virtual long Length() const = 0;
  // The length the file's header claims, where it claims more than the file holds (a file cut
  // off after its header was written); Length() otherwise.
  virtual long DeclaredLength() const { return Length(); }

  // The format block valid at sample `position` (a BITMAPINFOHEADER with its colour table or
  // extradata for video, a WAVEFORMATEX for audio), as opaque bytes. With format == nullptr,
  // *size receives the format's size. Otherwise min(*size, format size) bytes are copied and
  // *size receives the number copied. AVIERR_NODATA when the stream has no format.
  virtual Status ReadFormat(long position, void* format, long* size) const = 0;

  // Reads `samples` samples from sample `start` (AVISTREAMREAD_CONVENIENT: the samples that the
  // stored chunk holding `start` has from `start` on). With buffer == nullptr nothing is read and
  // *bytesRead / *samplesRead receive what the read would give. A buffer smaller than the data:
  // AVIERR_BUFFERTOOSMALL. An I/O failure or a chunk that lies outside the file: AVIERR_FILEREAD
  // (past the file's end: with the cause AVIERR_CUTOFF).
  // A zero-length chunk of a video stream is a dropped frame: 0 bytes, 1 sample, success.
  // Either output pointer may be null.
  virtual Status Read(long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
                       long* samplesRead) = 0;

  // Sets the format (before the first write; at position 0).
  virtual Status SetFormat(long position, const void* format, long size) = 0;

  // Names the stream's handler (fccHandler) in the header being written, before the first
  // write: a compressor names itself there. AVIERR_UNSUPPORTED where a stream cannot.
  virtual Status SetHandler(FourCC /*handler*/) { return AVIERR_UNSUPPORTED; }

  // Writes `samples` samples at sample `start` as one chunk, with AVIIF_KEYFRAME or 0.
  // Samples are written in order; writing a video frame beyond the current end first adds
  // dropped (empty) frames for the gap. A failed write (disk full, I/O error) is
  // AVIERR_FILEWRITE. Output pointers may be null.
  virtual Status Write(long start, long samples, const void* buffer, long bytes, std::uint32_t flags,
                        long* samplesWritten, long* bytesWritten) = 0;

  // Key frames, for decoders that seek: the nearest key frame at or before `position`
  // (`position` itself for streams where every sample is a key frame), or -1.
  virtual long PreviousKeyFrame(long position) const = 0;

  // Finishes whatever the stream still holds (a compressor flushes its delayed frames) before the
  // last handle lets go of it. Returns the first failure met, or 0. Called once, by the last
  // StreamHandle::Release (never for a stream whose creator kept a pointer of its own, see
  // CountedHandle); the destructor must not depend on it having been called.
  virtual Status Finish() { return AVIERR_OK; }
};

inline Status FinishStream(Stream& stream) { return stream.Finish(); }

// A counted handle on a stream (see CountedHandle): the last Release finishes the stream
// (Stream::Finish) and returns Finish's result.
class StreamHandle : public CountedHandle<Stream, FinishStream> {
 public:
  using CountedHandle::CountedHandle;

  Stream* operator->() const { return object().get(); }
  Stream& operator*() const { return *object(); }
  Stream* get() const { return object().get(); }

  // weak() (CountedHandle::Weak): a reference that does not keep the stream (nor its file)
  // open: a frame decoder holds one, so that releasing the stream and the file lets go of them
  // while the decoder lives on, and the decoder sees at once that they are gone.
};

}  // namespace avi
