// FourCCs and libavcodec codec ids, through libavformat's RIFF table (the one FFmpeg's own AVI
// reader and writer use), so that we read and write the tags other tools expect.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/avi/avi_types.h"

namespace codec {

// The codec of a video FourCC (matched exactly, then without regard to case), or
// AV_CODEC_ID_NONE.
AVCodecID CodecIdForFourCC(avi::FourCC fourcc);

// The FourCC to write for an opened encoder: its own tag when it set one that the table maps
// back to the same codec (UtVideo's ULRG, MagicYUV's M8RG, Xvid's xvid depend on the pixel
// format or the encoder), otherwise the table's tag for the codec; 0 when there is none.
avi::FourCC FourCCForWriting(const AVCodecContext& encoder);

}  // namespace codec
