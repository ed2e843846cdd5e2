// The compressor of a batch, from its name or FourCC, and the options record the window's
// compression dialog would fill for the same choice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/codec/compressors.h"
#include "platform/media/containers.h"

namespace cli {

// `wanted`: a FourCC (exact, or in any case when that names one compressor only), a name as
// --list-codecs shows it (any case), ffmpeg's name for the encoder or its codec (mjpeg, mpeg4,
// libx264, h264, x264, utvideo, ffv1, huffyuv, rawvideo, ...; any case), or "uncompressed"/"none";
// empty: uncompressed. Nothing when no installed compressor matches.
std::optional<codec::CompressorInfo> FindCompressor(const std::vector<codec::CompressorInfo>& installed,
                                                    const std::string& wanted);

struct CompressorSettings {
  std::optional<int> quality;        // 0..100; none: the compressor's default
  std::optional<int> keyFrameEvery;  // none: the compressor's own interval
  std::optional<int> dataRate;       // KB/s; none: no target
};

// The record the compression dialog gives for this compressor with these settings entered
// (defaults where none is given). `ignored` receives the settings the compressor does not
// honour (the dialog grays them), as option names.
codec::CompressOptions MakeCompressOptions(const codec::CompressorInfo& compressor, const CompressorSettings& settings,
                                           std::vector<std::string>* ignored);

// ffmpeg's name for the encoder behind a compressor ("mjpeg", "libx264"; "rawvideo" for
// uncompressed); empty for a FourCC this program has no compressor for.
std::string EncoderNameOf(avi::FourCC fourcc);

// "MJPG"; "----" for uncompressed.
std::string FourCCText(avi::FourCC fourcc);

// The compressor an output gets when none is asked for: uncompressed into AVI (the window's
// default), H.264 into MKV, MP4 and MOV, VP9 into WebM (the codecs their players read).
std::string DefaultCodecFor(media::Container container);

// The --list-codecs table.
std::string CodecTable(const std::vector<codec::CompressorInfo>& installed);

}  // namespace cli
