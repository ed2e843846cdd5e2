#include "platform/codec/codec_frame_source.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

#include "platform/codec/codec_results.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/codec/riff_codec_tags.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {

namespace {

// Restarts that step back one key frame at a time before decoding from the stream's start.
constexpr int kStepsBack = 2;

bool IsKeyPicture(const AVFrame& frame) { return frame.key_frame || frame.pict_type == AV_PICTURE_TYPE_I; }

// An MPEG-4 sample that packs two pictures (VOPs): a reference and the B-frame shown before it.
bool HoldsTwoPictures(const std::uint8_t* data, std::size_t size) {
  int found = 0;
  for (std::size_t i = 0; i + 4 <= size && found < 2; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) ++found;
  return found == 2;
}

// A palettised codec finds its colour table at the end of the format block, after the header,
// and takes it as packet side data (AVPALETTE_SIZE bytes of ARGB). False for other formats.
bool PaletteOf(const std::vector<std::uint8_t>& format, std::vector<std::uint8_t>* palette) {
  if (format.size() <= sizeof(gdi::BitmapInfoHeader)) return false;
  gdi::BitmapInfoHeader header;
  std::memcpy(&header, format.data(), sizeof header);
  if (header.biBitCount < 1 || header.biBitCount > 8) return false;
  const std::size_t extraSize = format.size() - sizeof header;
  const std::size_t bytes = std::min(std::size_t{4} << header.biBitCount, extraSize);
  const std::uint8_t* table = format.data() + format.size() - bytes;
  palette->assign(AVPALETTE_SIZE, 0);
  for (std::size_t i = 0; i < bytes / 4; ++i) {
    const std::uint32_t argb = 0xFF000000u | AV_RL32(table + 4 * i);
    std::memcpy(palette->data() + 4 * i, &argb, 4);
  }
  return true;
}

}  // namespace

platform::Result<std::unique_ptr<CodecFrameSource>> CodecFrameSource::Open(const std::vector<std::uint8_t>& format,
                                                                            long start, long end) {
  if (format.size() < sizeof(gdi::BitmapInfoHeader))
    return platform::Error(avi::AVIERR_BADFORMAT, "the video's format is cut off");
  gdi::BitmapInfoHeader header;
  std::memcpy(&header, format.data(), sizeof header);
  const std::string fourcc = avi::FourCCText(header.biCompression);
  const AVCodecID id = CodecIdForFourCC(header.biCompression);
  const AVCodec* decoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!decoder) return platform::Error(CODEC_E_NODECODER, "no decoder for FourCC " + fourcc);

  std::unique_ptr<CodecFrameSource> source(new CodecFrameSource);
  source->start_ = start;
  source->end_ = end;
  source->context_.reset(avcodec_alloc_context3(decoder));
  source->packet_.reset(av_packet_alloc());
  if (!source->context_ || !source->packet_) return platform::Error(avi::AVIERR_MEMORY, "not enough memory for the decoder");
  AVCodecContext* c = source->context_.get();
  c->codec_tag = header.biCompression;
  c->width = header.biWidth;
  c->height = std::abs(header.biHeight);
  c->bits_per_coded_sample = header.biBitCount;

  // Everything after the 40-byte header is the codec's extradata (HuffYUV decodes garbage
  // without it, UtVideo refuses to open).
  const std::size_t extraSize = format.size() - sizeof header;
  if (extraSize > 0) {
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->extradata) return platform::Error(avi::AVIERR_MEMORY, "not enough memory for the decoder");
    std::memcpy(c->extradata, format.data() + sizeof header, extraSize);
    c->extradata_size = static_cast<int>(extraSize);
    if (PaletteOf(format, &source->palette_)) source->paletteFormat_ = format;
  }

  // Codecs that reorder frames decode on one thread so that the order in which pictures come
  // out, which gives them their place, does not depend on frame threads; the others may use
  // them (their pictures keep the sample number they were sent with).
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  const bool reorders = !descriptor || (descriptor->props & AV_CODEC_PROP_REORDER);
  c->thread_count = 0;
  c->thread_type = reorders ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;

  LogCapture said;
  if (const int opened = avcodec_open2(c, decoder, nullptr); opened < 0)
    return platform::Error(CODEC_E_NODECODER, "the " + std::string(decoder->name) + " decoder cannot open the video (FourCC " +
                                                  fourcc + "): " + (said.Text().empty() ? AvErrorText(opened) : said.Text()));
  return source;
}

long CodecFrameSource::KeyFrameAtOrBefore(avi::Stream& stream, long sample) const {
  long key = stream.PreviousKeyFrame(sample);
  return key < start_ || key > sample ? start_ : key;
}

FramePtr CodecFrameSource::SpareFrame() {
  if (spare_.empty()) return FramePtr(av_frame_alloc());
  FramePtr frame = std::move(spare_.back());
  spare_.pop_back();
  return frame;
}

void CodecFrameSource::Recycle(FramePtr frame) {
  if (!frame) return;
  av_frame_unref(frame.get());
  spare_.push_back(std::move(frame));
}

void CodecFrameSource::Restart(long at) {
  avcodec_flush_buffers(context_.get());
  for (Picture& p : ahead_) Recycle(std::move(p.frame));
  ahead_.clear();
  Recycle(std::move(previous_.frame));
  running_ = true;
  draining_ = false;
  lastPacked_ = false;
  exhausted_ = false;
  sentPalette_ = false;
  firstPictureSeen_ = false;
  startTooLate_ = false;
  runStart_ = nextFeed_ = at;
  sent_.clear();
  sentBase_ = 0;
  sentCount_ = 0;
  lastSent_ = at - 1;
  triggerOrdinal_ = -1;
  lastOrdinal_ = -1;
  lastRank_ = LONG_MIN;
}

long CodecFrameSource::RankOf(const AVFrame& frame) {
  // Places are counted in packets sent (empty samples send none). Without reordering a
  // picture belongs to the packet it was sent with. With it, the picture that comes out while
  // the n-th packet is sent is the one shown in the place of packet n - delay; that holds
  // however the frames were reordered or packed, and also for an open GOP whose leading
  // B-frames the decoder skipped. Pictures that come out together take the following places.
  const int delay = context_->has_b_frames;
  long ordinal = triggerOrdinal_ - delay;
  if (delay == 0 && frame.pts != AV_NOPTS_VALUE) {
    auto it = std::lower_bound(sent_.begin(), sent_.end(), static_cast<long>(frame.pts));
    if (it != sent_.end() && *it == frame.pts) ordinal = sentBase_ + static_cast<long>(it - sent_.begin());
  }
  if (ordinal <= lastOrdinal_) ordinal = lastOrdinal_ + 1;
  lastOrdinal_ = ordinal;
  long rank;
  const long kept = static_cast<long>(sent_.size());
  if (ordinal < sentBase_) rank = runStart_ - 1;  // before the run: not a picture of it
  else if (ordinal < sentBase_ + kept) rank = sent_[static_cast<std::size_t>(ordinal - sentBase_)];
  else rank = lastSent_ + (ordinal - sentCount_ + 1);  // after the last packet: the places that follow
  // Places up to this one are taken: forget their samples.
  while (!sent_.empty() && sentBase_ <= lastOrdinal_) {
    sent_.pop_front();
    ++sentBase_;
  }
  return rank;
}

void CodecFrameSource::Collect(long wanted) {
  for (;;) {
    FramePtr frame = SpareFrame();
    if (!frame) return;
    const int result = avcodec_receive_frame(context_.get(), frame.get());
    if (result != 0) {
      Recycle(std::move(frame));
      if (result == AVERROR_EOF) exhausted_ = true;
      return;
    }
    const long rank = RankOf(*frame);
    lastRank_ = rank;
    if (!firstPictureSeen_) {
      // A run must begin with a key picture at or before the wanted one. Otherwise the key
      // frame it started from was not one the picture depends on (the leading B-frames of an
      // open GOP belong to the key frame before; some writers flag the placeholder after a
      // packed frame as a key frame): the run starts again one key frame earlier.
      firstPictureSeen_ = true;
      startTooLate_ = runStart_ > start_ && (!IsKeyPicture(*frame) || rank > wanted);
    }
    ahead_.push_back(Picture{std::move(frame), rank});
  }
}

bool CodecFrameSource::FeedNext(avi::Stream& stream) {
  if (nextFeed_ >= end_) {
    if (!draining_) {
      draining_ = true;
      triggerOrdinal_ = sentCount_;
      if (lastPacked_) {
        // A packed sample keeps its second picture in the decoder until the next sample comes,
        // which is the placeholder the writer puts after it. A stream that ends on a packed
        // sample has none: a one-byte placeholder (MPEG-4 stuffing) takes its part, and its
        // place after the last sample, so that the last sample shows its own picture.
        std::uint8_t* data = static_cast<std::uint8_t*>(av_mallocz(1 + AV_INPUT_BUFFER_PADDING_SIZE));
        if (data) {
          data[0] = 0x7F;
          if (av_packet_from_data(packet_.get(), data, 1) < 0) {
            av_free(data);
          } else {
            Send(packet_.get());
            av_packet_unref(packet_.get());
            Collect(wanted_);
          }
        }
        ++triggerOrdinal_;
      }
      Send(nullptr);
    }
    return true;
  }
  const long sample = nextFeed_++;
  long bytes = 0;
  if (stream.Read(sample, 1, nullptr, 0, &bytes, nullptr) != avi::AVIERR_OK) {
    running_ = false;
    return false;
  }
  if (bytes <= 0) return true;  // a dropped frame: nothing to decode, the picture stays
  // No compressed frame is larger than its picture several times over: a larger sample is
  // refused rather than read into memory.
  const long long limit = (64ll << 20) + 16ll * context_->width * context_->height;
  if (bytes > limit) {
    running_ = false;
    return false;
  }
  const std::size_t needed = static_cast<std::size_t>(bytes) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!packetPool_ || packetPoolSize_ < needed) {
    packetPoolSize_ = std::max(needed, packetPoolSize_ * 2);
    packetPool_.reset(av_buffer_pool_init(packetPoolSize_, nullptr));
    if (!packetPool_) {
      running_ = false;
      return false;
    }
  }
  AVBufferRef* buffer = av_buffer_pool_get(packetPool_.get());
  if (!buffer) {
    running_ = false;
    return false;
  }
  long read = 0;
  if (stream.Read(sample, 1, buffer->data, bytes, &read, nullptr) != avi::AVIERR_OK || read <= 0) {
    av_buffer_unref(&buffer);
    running_ = false;
    return false;
  }
  std::memset(buffer->data + read, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  AVPacket* packet = packet_.get();
  packet->buf = buffer;
  packet->data = buffer->data;
  packet->size = static_cast<int>(read);
  packet->pts = sample;
  packet->dts = AV_NOPTS_VALUE;
  if (!palette_.empty()) {
    // The palette in force at this sample goes with it when the decoder has not got it yet: at
    // the start of a run, and where the stream changes its palette.
    FollowPalette(stream, sample);
    if (!sentPalette_ || palette_ != sentPaletteBytes_) {
      std::uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
      if (side) std::memcpy(side, palette_.data(), AVPALETTE_SIZE);
      sentPaletteBytes_ = palette_;
      sentPalette_ = side != nullptr;
    }
  }
  sent_.push_back(sample);
  lastSent_ = sample;
  triggerOrdinal_ = sentCount_++;
  lastPacked_ = context_->codec_id == AV_CODEC_ID_MPEG4 && HoldsTwoPictures(packet->data, packet->size);
  Send(packet);
  av_packet_unref(packet);
  return true;
}

void CodecFrameSource::Send(const AVPacket* packet) {
  // A packet the decoder rejects (damaged data) gives no picture; its sample shows the one
  // before, as other players show it. A decoder that still has pictures to give takes the
  // packet once they are taken.
  if (avcodec_send_packet(context_.get(), packet) == AVERROR(EAGAIN)) {
    Collect(wanted_);
    avcodec_send_packet(context_.get(), packet);
  }
}

void CodecFrameSource::FollowPalette(avi::Stream& stream, long sample) {
  long size = 0;
  if (stream.ReadFormat(sample, nullptr, &size) != avi::AVIERR_OK || size <= 0 ||
      static_cast<std::size_t>(size) > paletteFormat_.size() + AVPALETTE_SIZE)
    return;  // what a palette change can make of the format at most
  formatAt_.resize(static_cast<std::size_t>(size));
  if (stream.ReadFormat(sample, formatAt_.data(), &size) != avi::AVIERR_OK) return;
  formatAt_.resize(static_cast<std::size_t>(size));
  if (formatAt_ != paletteFormat_ && PaletteOf(formatAt_, &palette_)) paletteFormat_ = formatAt_;
}

bool CodecFrameSource::Deliver(const AVFrame& frame, const OutputPicture& out) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  // A picture of another size than the stream declares is scaled to it: callers size their
  // buffers from the stream's format.
  if (!converter_.Prepare(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), out.width,
                          out.height, out.format, DecodedColorimetry(frame)))
    return false;
  converter_.ConvertToPacked(frame.data, frame.linesize, out.topRow, out.stride);
  return true;
}

bool CodecFrameSource::Decode(avi::Stream& stream, long sample, const OutputPicture& out) {
  auto dropBefore = [&](long wanted) {
    while (!ahead_.empty() && ahead_.front().rank < wanted) {
      Recycle(std::move(previous_.frame));
      previous_ = std::move(ahead_.front());
      ahead_.pop_front();
    }
  };
  auto deliverFront = [&]() {
    const bool ok = Deliver(*ahead_.front().frame, out);
    Recycle(std::move(previous_.frame));
    previous_ = std::move(ahead_.front());
    ahead_.pop_front();
    return ok;
  };
  // A sample without a picture of its own shows the picture before it.
  auto deliverPrevious = [&]() { return previous_.frame && Deliver(*previous_.frame, out); };

  wanted_ = sample;
  dropBefore(sample);
  if (!ahead_.empty() && ahead_.front().rank == sample) return deliverFront();
  const long key = KeyFrameAtOrBefore(stream, sample);
  if (!running_ || lastRank_ >= sample || key > nextFeed_) Restart(key);

  for (int stepsBack = 0;;) {
    Collect(sample);
    dropBefore(sample);
    if (startTooLate_ && runStart_ > start_) {
      Restart(++stepsBack > kStepsBack ? start_ : KeyFrameAtOrBefore(stream, runStart_ - 1));
      continue;
    }
    if (!ahead_.empty()) return ahead_.front().rank == sample ? deliverFront() : deliverPrevious();
    if (exhausted_) return deliverPrevious();
    if (!FeedNext(stream)) return false;
  }
}

}  // namespace codec
