// Result codes of the compressors beyond the AVIERR_* values: same 32-bit form, same facility.
#pragma once

#include "platform/avi/avi_types.h"

namespace codec {

// The compressor cannot take a picture of the given width and height (e.g. odd sizes for
// 4:2:0 codecs, or beyond the codec's limit).
inline constexpr avi::HRESULT CODEC_E_BADSIZE = avi::MakeResult(0x80044190);
// The compressor failed while compressing or flushing frames.
inline constexpr avi::HRESULT CODEC_E_ENCODE = avi::MakeResult(0x80044191);
// A frame was written before the input format was set.
inline constexpr avi::HRESULT CODEC_E_NOFORMAT = avi::MakeResult(0x80044192);
// No decoder takes the stream (its FourCC is unknown, or libavcodec cannot open it).
inline constexpr avi::HRESULT CODEC_E_NODECODER = avi::MakeResult(0x80044193);
// A stored sample cannot be decoded (damaged data).
inline constexpr avi::HRESULT CODEC_E_DECODE = avi::MakeResult(0x80044194);

}  // namespace codec
