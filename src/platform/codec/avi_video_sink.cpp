#include "platform/codec/avi_video_sink.h"

#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/gdi/bitmap_info.h"

namespace codec {

namespace {

bool EndsBottomUp(const AVCodecParameters& p) {
  return p.extradata && p.extradata_size >= static_cast<int>(sizeof kBottomUpMark) &&
         std::memcmp(p.extradata + p.extradata_size - sizeof kBottomUpMark, kBottomUpMark, sizeof kBottomUpMark) == 0;
}

// The stream's format block: a BITMAPINFOHEADER, then (for a codec) its extradata.
std::vector<std::uint8_t> FormatBlock(const AVCodecParameters& p) {
  const bool uncompressed = p.codec_tag == gdi::BI_RGB;
  const int extra = !uncompressed && p.extradata ? p.extradata_size : 0;
  gdi::BitmapInfoHeader h;
  h.biSize = static_cast<std::uint32_t>(sizeof h + extra);
  h.biWidth = p.width;
  h.biHeight = uncompressed && !EndsBottomUp(p) ? -p.height : p.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<std::uint16_t>(p.bits_per_coded_sample ? p.bits_per_coded_sample : 24);
  h.biCompression = p.codec_tag;
  h.biSizeImage = uncompressed ? static_cast<std::uint32_t>(gdi::DibStride(p.width, h.biBitCount) * p.height)
                               : static_cast<std::uint32_t>((std::int64_t{p.width} * p.height * h.biBitCount + 7) / 8);
  std::vector<std::uint8_t> block(sizeof h + static_cast<std::size_t>(extra));
  std::memcpy(block.data(), &h, sizeof h);
  if (extra) std::memcpy(block.data() + sizeof h, p.extradata, static_cast<std::size_t>(extra));
  return block;
}

}  // namespace

PacketSink::Needs AviVideoSink::EncoderNeeds() const {
  Needs needs;
  needs.globalHeader = false;
  needs.keepsTimes = false;
  return needs;
}

platform::Status AviVideoSink::Begin(const AVCodecParameters& parameters, TimeBase, TimeBase) {
  const std::vector<std::uint8_t> format = FormatBlock(parameters);
  TRY(stream_->SetFormat(0, format.data(), static_cast<long>(format.size())),
      .Within("the output's video format cannot be set"));
  // The written header names the compressor, as players that pick a decoder by it expect; a
  // stream that cannot name one is written without.
  if (parameters.codec_tag != gdi::BI_RGB) stream_->SetHandler(parameters.codec_tag);
  return platform::Ok();
}

platform::Status AviVideoSink::Write(const Packet& packet) {
  // Nothing may leave the encoder's thread, which writes here: memory the file's index cannot
  // get is a failed write.
  try {
    return stream_->Write(static_cast<long>(packet.pts), 1, packet.data, packet.size,
                          packet.key ? avi::AVIIF_KEYFRAME : 0, nullptr, nullptr);
  } catch (const std::bad_alloc&) {
    return avi::Error(avi::AVIERR_MEMORY, "not enough memory for the output's index");
  }
}

}  // namespace codec
