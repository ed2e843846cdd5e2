/*
 * Turns names, path extensions and source names into containers, and decides from FFmpeg's tables
 * whether a codec fits one. Lookups by path and by name both end in a comparison with FormatName,
 * so the two accept the same spellings, m4v aside. AVI is judged by its RIFF tags, while the other
 * containers are judged by the muxer MuxerOf finds. For AVI audio, TakesAudio runs DescribeForAvi
 * and keeps just its success, so the answer and the description cannot disagree. No call depends
 * on an earlier one.
 */
#include "platform/media/containers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/avi/avi_types.h"
#include "platform/media/media_errors.h"

namespace media {

namespace {

// Goes through unsigned char because std::tolower is undefined for negative values, which the
// bytes of a UTF-8 name are where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The muxer that writes each container (AVI is ours).
const AVOutputFormat* MuxerOf(Container container) {
  // Looked up by short name alone. A libavformat built without the muxer gives null, which callers
  // take as a container that holds nothing.
  switch (container) {
    case Container::Mkv: return av_guess_format("matroska", nullptr, nullptr);
    case Container::Mp4: return av_guess_format("mp4", nullptr, nullptr);
    case Container::Mov: return av_guess_format("mov", nullptr, nullptr);
    case Container::WebM: return av_guess_format("webm", nullptr, nullptr);
    case Container::Avi: return nullptr;
  }
  return nullptr;
}

// Goes by the descriptor's name, so A-law and mu-law (pcm_alaw, pcm_mulaw) count as PCM too. An id
// without a descriptor does not.
bool IsPcm(AVCodecID id) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  return d && std::strncmp(d->name, "pcm_", 4) == 0;
}

std::string JoinNames(const std::vector<Container>& containers) {
  std::string text;
  for (std::size_t i = 0; i < containers.size(); ++i) {
    // The separator goes before each name but the first: three names give "MKV, MP4 and MOV", two
    // give "MKV and MOV".
    if (i > 0) text += i + 1 == containers.size() ? " and " : ", ";
    text += DisplayName(containers[i]);
  }
  return text.empty() ? "none of the containers this program writes" : text;
}

// Low byte first, as RIFF stores numbers: 0x1F40 becomes 40 1F. Bits above the sixteenth are
// dropped.
void Put16(std::vector<std::uint8_t>* out, unsigned v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

const char* FormatName(Container container) {
  switch (container) {
    case Container::Avi: return "avi";
    case Container::Mkv: return "mkv";
    case Container::Mp4: return "mp4";
    case Container::Mov: return "mov";
    case Container::WebM: return "webm";
  }
  return "avi";
}

const char* DisplayName(Container container) {
  switch (container) {
    case Container::Avi: return "AVI";
    case Container::Mkv: return "MKV";
    case Container::Mp4: return "MP4";
    case Container::Mov: return "MOV";
    case Container::WebM: return "WebM";
  }
  return "AVI";
}

// The order here is the order in which messages name the containers. The list is built on the
// first call and lives until the program ends.
const std::vector<Container>& AllContainers() {
  static const std::vector<Container> all = {Container::Avi, Container::Mkv, Container::Mp4, Container::Mov,
                                             Container::WebM};
  return all;
}

bool ContainerForPath(const std::string& path, Container* container) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/a.b/clip" has its dot at 2 and its slash
  // at 4, so it has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string extension = Lower(path.substr(dot + 1));
  // Handled here and not in ContainerForName, since m4v is an extension and no format name.
  if (extension == "m4v") {
    *container = Container::Mp4;
    return true;
  }
  return ContainerForName(extension, container);
}

bool ContainerForName(const std::string& name, Container* container) {
  const std::string lower = Lower(name);
  for (Container c : AllContainers()) {
    if (lower == FormatName(c)) {
      *container = c;
      return true;
    }
  }
  // *container keeps its old value when nothing matches.
  return false;
}

// Expects the exact spellings ContainerName gives, case included: "Matroska" matches, "MKV" does
// not.
bool WritableContainerOf(const std::string& sourceContainer, Container* container) {
  if (sourceContainer == "AVI") *container = Container::Avi;
  else if (sourceContainer == "MP4") *container = Container::Mp4;
  else if (sourceContainer == "MOV") *container = Container::Mov;
  else if (sourceContainer == "Matroska") *container = Container::Mkv;
  else if (sourceContainer == "WebM") *container = Container::WebM;
  else return false;
  return true;
}

bool TakesVideo(Container container, const char* encoder) {
  // Only the codec id matters from here on, so two encoders of one codec get the same answer.
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (!codec) return false;
  // Uncompressed frames are ours to write into AVI alone.
  if (codec->id == AV_CODEC_ID_RAWVIDEO) return container == Container::Avi;
  if (container == Container::Avi) {
    // The uncompressed frames, and every codec with a FourCC of its own in AVI.
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    return codec->id == AV_CODEC_ID_RAWVIDEO || av_codec_get_tag(tags, codec->id) != 0;
  }
  const AVOutputFormat* muxer = MuxerOf(container);
  // The query gives a negative value when the muxer cannot tell, so comparing with 1 counts that
  // as a no.
  return muxer && avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

bool TakesAudio(Container container, const AVCodecParameters& audio) {
  if (container == Container::Avi) return DescribeForAvi(audio).ok();
  // MP4 and MOV describe Opus by the stream's own header (OpusHead, 19 bytes and more): without
  // a whole one the file cannot be completed.
  if ((container == Container::Mp4 || container == Container::Mov) && audio.codec_id == AV_CODEC_ID_OPUS &&
      audio.extradata_size < 19)
    return false;
  const AVOutputFormat* muxer = MuxerOf(container);
  return muxer && avformat_query_codec(muxer, audio.codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

// For raw video the loop keeps AVI alone. An encoder libavcodec does not have ends in JoinNames'
// wording for an empty list.
std::string ContainersTakingVideo(const char* encoder) {
  std::vector<Container> takers;
  for (Container c : AllContainers())
    if (TakesVideo(c, encoder)) takers.push_back(c);
  return JoinNames(takers);
}

std::string ContainersTakingAudio(const AVCodecParameters& audio) {
  std::vector<Container> takers;
  for (Container c : AllContainers())
    if (TakesAudio(c, audio)) takers.push_back(c);
  return JoinNames(takers);
}

platform::Result<AviAudioFormat> DescribeForAvi(const AVCodecParameters& audio) {
  // FFmpeg walks this list of tables until the null, and gives tag 0 for a codec none of them has.
  const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
  const unsigned tag = av_codec_get_tag(tags, audio.codec_id);
  const std::string name = avcodec_get_name(audio.codec_id);
  // AVI keeps little-endian PCM only (its tag 1 or 3); the rest by their RIFF tag.
  const int bits = av_get_bits_per_sample(audio.codec_id);
  const bool pcm = IsPcm(audio.codec_id);
  const bool littlePcm = pcm && tag != 0;
  // A zero rate or channel count is refused here, as it would put zeros into the rate and block
  // computed below.
  if (tag == 0 || audio.sample_rate <= 0 || audio.ch_layout.nb_channels <= 0)
    return platform::Error(MEDIA_E_UNSUPPORTED, "AVI cannot hold " + name + " audio");
  AviAudioFormat out;
  const int channels = audio.ch_layout.nb_channels;
  std::uint32_t blockAlign = audio.block_align > 0 ? static_cast<std::uint32_t>(audio.block_align) : 0;
  // 16-bit stereo takes 2 * 16 / 8 = 4 bytes a block, which at 48000 Hz makes 192000 bytes a
  // second. The source's own figures are overridden.
  if (littlePcm) blockAlign = static_cast<std::uint32_t>(channels * std::max(bits, 8) / 8);
  std::uint32_t bytesPerSecond = audio.bit_rate > 0 ? static_cast<std::uint32_t>(audio.bit_rate / 8) : 0;
  if (littlePcm) bytesPerSecond = static_cast<std::uint32_t>(audio.sample_rate) * blockAlign;
  if (littlePcm) {
    out.blockAlign = static_cast<long>(blockAlign);
    // With scale 4 and rate 192000 the header gives 192000 / 4 = 48000 samples a second.
    out.scale = blockAlign;
    out.rate = bytesPerSecond;
  } else {
    // One packet a chunk: the samples a packet holds (AAC 1024, MP3 1152, AC-3 1536). Some
    // demuxers leave the frame size unset (AC-3 from MPEG-TS): the codec's own then.
    int frameSize = audio.frame_size;
    if (frameSize <= 0) frameSize = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(&audio), 0);
    if (frameSize <= 0) frameSize = 1024;
    // Here the header's unit is a packet: AAC at 48000 Hz gives 48000 / 1024, or 46.875 chunks a
    // second. out.blockAlign stays 0 to mark this case.
    out.scale = static_cast<std::uint32_t>(frameSize);
    out.rate = static_cast<std::uint32_t>(audio.sample_rate);
    // The largest frame, where the format's block says it, as other writers fill it: readers
    // that find a block of 1 count AC-3's packets by their bytes and place them far apart.
    if (audio.codec_id == AV_CODEC_ID_AC3) blockAlign = 3840;
    else if (audio.codec_id == AV_CODEC_ID_MP2 || audio.codec_id == AV_CODEC_ID_MP3)
      blockAlign = static_cast<std::uint32_t>(frameSize);
    else if (audio.codec_id == AV_CODEC_ID_AAC) blockAlign = static_cast<std::uint32_t>(768 * channels);
    // Other codecs keep the block their source gave, and 1 stands in where it gave none.
    if (blockAlign == 0) blockAlign = 1;
  }
  // The order and widths of these fields are fixed by WAVEFORMATEX: 18 bytes, then the codec's
  // extra data.
  std::vector<std::uint8_t>& f = out.format;
  Put16(&f, tag);
  Put16(&f, static_cast<unsigned>(channels));
  Put32(&f, static_cast<std::uint32_t>(audio.sample_rate));
  Put32(&f, bytesPerSecond);
  Put16(&f, blockAlign);
  Put16(&f, static_cast<unsigned>(bits > 0 ? bits : (audio.bits_per_coded_sample > 0 ? audio.bits_per_coded_sample : 0)));
  // Without a pointer the size counts as 0, so the insert below has bytes to copy whenever it
  // runs.
  const int extra = audio.extradata ? audio.extradata_size : 0;
  Put16(&f, static_cast<unsigned>(extra));
  if (extra > 0) f.insert(f.end(), audio.extradata, audio.extradata + extra);
  return out;
}

}  // namespace media
