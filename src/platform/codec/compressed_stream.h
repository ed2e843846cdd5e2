// The compressing stream: an AVI stream that takes 24-bit pictures at sample numbers and writes
// them, compressed with the chosen compressor, into a video stream of an AVI file being written:
// a FrameCompressor writing into that stream's packet sink (avi_video_sink.h), behind the AVI
// services' stream interface.
#pragma once

#include "platform/avi/avi_stream.h"
#include "platform/codec/compressors.h"
#include "platform/codec/frame_compressor.h"

namespace codec {

// Makes in *compressed a stream that writes into `source` (an empty video stream of a file
// opened for writing) with the compressor of options.fccHandler: 0 (or 'DIB ') writes the
// pictures uncompressed. AVIERR_NOCOMPRESSOR when no installed compressor has that FourCC,
// AVIERR_UNSUPPORTED when `source` is not a video stream, AVIERR_BADHANDLE without a source,
// AVIERR_BADPARAM without a place for the result.
//
// The stream it makes:
// - SetFormat(0, header, size): `header` is a 40-byte BITMAPINFOHEADER of 24-bit BI_RGB
//   pictures (bottom-up, or top-down with a negative height). It opens the compressor and
//   sets the file stream's format (the codec's BITMAPINFOHEADER with its FourCC, then its
//   extradata; for uncompressed pictures the pictures' own header). A format or size the
//   compressor cannot take is an Error (AVIERR_BADFORMAT, CODEC_E_BADSIZE, AVIERR_COMPRESSOR)
//   whose message says why. The format is set once.
// - Write(s, 1, picture, stride × height, flags, ...): compresses the picture of sample s and
//   writes it at sample s with the key-frame flag the compressor decided (uncompressed
//   pictures: byte for byte, as key frames, before Write returns). Samples go in increasing
//   order. A compressor works on a thread of its own (FrameCompressor::Write): a failure to
//   compress or write a frame comes back from a later Write, or from the release, and
//   FirstLostSample says where the file ends. *bytesWritten is 0 for compressed frames.
//   options.roomAfterPictures: the caller's buffers have kPictureSlack readable bytes after
//   each picture.
// - The last StreamHandle::Release finishes it: the held-back frames are written, then the
//   file stream is released; the first failure is returned.
// - options.threads caps the threads the compressor keeps busy besides the caller's (0: one per
//   core; 1: the codec on one thread, the conversion on the caller's); the stream's own thread,
//   which compresses while the caller makes the next picture, is always there.
// - Info() is the file stream's header with fccHandler set to the compressor's FourCC; reads
//   and key-frame queries go to the file stream.
avi::Status MakeCompressedStream(avi::StreamHandle* compressed, const avi::StreamHandle& source,
                                  const CompressOptions& options);

// After a failed write or compression: the first sample of the stream MakeCompressedStream made
// that is not in the file (the ones before it all are). -1 while nothing failed, or for another
// stream.
long FirstLostSample(const avi::StreamHandle& compressed);

// StreamHandle::Release for such a stream, which also tells FirstLostSample as it stood once the
// held-back frames were written (-1: none lost).
avi::Status ReleaseCompressedStream(avi::StreamHandle* compressed, long* firstLostSample);

}  // namespace codec
