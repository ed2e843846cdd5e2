/*
 * Translates between FourCCs and codec ids in both directions through libavformat's RIFF video
 * table.
 */
#include "platform/codec/riff_codec_tags.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace codec {

namespace {
// The lookups walk this list up to its null entry.
const AVCodecTag* const* RiffVideoTags() {
  static const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  return tables;
}
}  // namespace

AVCodecID CodecIdForFourCC(avi::FourCC fourcc) {
  if (fourcc == 0) return AV_CODEC_ID_NONE;
  return av_codec_get_id(RiffVideoTags(), fourcc);
}

avi::FourCC FourCCForWriting(const AVCodecContext& encoder) {
  // A tag the table gives to another codec is not written.
  if (encoder.codec_tag != 0 && av_codec_get_id(RiffVideoTags(), encoder.codec_tag) == encoder.codec_id)
    return encoder.codec_tag;
  return av_codec_get_tag(RiffVideoTags(), encoder.codec_id);
}

}  // namespace codec
