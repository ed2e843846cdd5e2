// Result codes of the compressors and decoders beyond the AVIERR_* values: same 32-bit form, same
// facility, each with what it means when nothing more is said where it happens.
#pragma once

#include "platform/result.h"

namespace codec {

// The compressor cannot take a picture of the given width and height (e.g. odd sizes for
// 4:2:0 codecs, or beyond the codec's limit).
inline constexpr platform::Code CODEC_E_BADSIZE{platform::MakeResult(0x80044190),
                                                "the compressor cannot take a picture of this size"};
// The compressor failed while compressing or flushing frames.
inline constexpr platform::Code CODEC_E_ENCODE{platform::MakeResult(0x80044191),
                                               "the compressor failed to compress a frame"};
// A frame was written before the input format was set.
inline constexpr platform::Code CODEC_E_NOFORMAT{platform::MakeResult(0x80044192),
                                                 "the compressor's input format has not been set"};
// No decoder takes the stream (its FourCC is unknown, or libavcodec cannot open it).
inline constexpr platform::Code CODEC_E_NODECODER{platform::MakeResult(0x80044193), "no decoder takes the video"};
// A stored sample cannot be decoded (damaged data).
inline constexpr platform::Code CODEC_E_DECODE{platform::MakeResult(0x80044194), "a sample cannot be decoded"};

}  // namespace codec
