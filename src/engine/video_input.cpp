/*
 * Puts one interface over two kinds of frame source. The AVI one asks a frame decoder for samples
 * by number and gives those numbers as times; the other forwards to a media::VideoSource and
 * passes on the times it reports. The two factories at the end return an input only once its
 * source is open, so the getters and Next can rely on it. Next only moves forward, its position
 * kept in the object.
 */
#include "engine/video_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/mix_errors.h"
#include "platform/codec/frame_decoder.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/media/video_source.h"

namespace engine {

namespace {

using platform::Error;

// Open must succeed before the other calls: it fills header_, stream_ and decoder_, which they use
// unchecked. first_, next_ and end_ are the stream's own sample numbers, which need not start at
// 0.
class AviVideo : public VideoInput {
 public:
  platform::Status Open(const avi::StreamHandle& stream) {
    long formatSize = 0;
    // Without a buffer this only asks for the size, so a stream with no readable format fails
    // here, under its own code, before a decoder is made.
    TRY(stream->ReadFormat(stream->Start(), nullptr, &formatSize),
        .Within("the video has no readable format").As(MIX_E_FORMAT_SIZE));
    TRY(stream->Info(&header_), .Within("the video's stream header cannot be read").As(MIX_E_STREAM_INFO));
    // The mix goes through the samples in order: the next one is decoded while this one is composed.
    decoder_ = TRY(codec::FrameDecoder::Create(stream, nullptr, codec::FrameDecoder::DecodeAhead::NextSample),
                   .Within("cannot decode the video").As(MIX_E_NO_DECODER));
    stream_ = stream;
    // The frame is what the decoder delivers: the stream format's size (whatever the file's main
    // header claims), top-down sources turned bottom-up.
    gdi::BitmapInfoHeader format{};
    long headerSize = sizeof format;
    stream->ReadFormat(stream->Start(), &format, &headerSize);
    width_ = format.biWidth;
    // A negative biHeight marks a top-down picture: -480 becomes 480. INT32_MIN has no positive
    // counterpart in 32 bits, so it becomes 0 instead of reaching std::abs.
    height_ = format.biHeight == INT32_MIN ? 0 : std::abs(format.biHeight);
    first_ = next_ = stream->Start();
    // One past the last sample: start 5 and length 100 give samples 5 to 104, and FramesTotal
    // gives 100.
    end_ = stream->Start() + stream->Length();
    return platform::Ok();
  }

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  long FramesTotal() const override { return end_ - first_; }
  bool CountsAhead() const override { return true; }
  long DeclaredFrames() const override { return stream_->DeclaredLength(); }
  // A tick is one sample and lasts dwScale / dwRate seconds, such as 1001 / 30000. A zero field is
  // replaced on its own, so neither side of the fraction is 0; with both zero the rate is 25 a
  // second.
  std::int64_t TimeNum() const override { return header_.dwScale ? header_.dwScale : 1; }
  std::int64_t TimeDen() const override { return header_.dwRate ? header_.dwRate : 25; }
  std::int64_t RateNum() const override { return TimeDen(); }
  std::int64_t RateDen() const override { return TimeNum(); }
  bool TimesAreSamples() const override { return true; }
  avi::StreamInfo AviStreamHeader() const override { return header_; }
  std::string Container() const override { return "AVI"; }

  // The stride goes unused: the picture is copied as one block, so `rows` must have the decoder's
  // row length and room for biSizeImage bytes.
  platform::Result<bool> Next(std::uint8_t* rows, std::int64_t, InputFrame* frame) override {
    if (next_ >= end_) return false;
    // The position moves on before decoding, so after a failure the next call takes the following
    // sample. With first_ at 5, sample 7 is number 3 at time 7.
    const long sample = next_++;
    frame->number = sample - first_ + 1;
    frame->time = sample;
    platform::Result<const gdi::BitmapInfoHeader*> decoded = decoder_->Frame(sample);
    if (!decoded) {
      // A file cut off since it was opened (a copy still being written, a disk pulled): the
      // sample's data lies past its end now, and every frame after it too.
      if (platform::Status there = SampleThere(sample); !there.ok() && there.error().cause() == avi::AVIERR_CUTOFF)
        return there.error();
      // Whatever else the probe found, the decoder's error is the one told.
      return decoded.error();
    }
    // The decoder's picture has the frame's layout: 24 bits, bottom-up, the same size.
    std::memcpy(rows, reinterpret_cast<const std::uint8_t*>(*decoded) + sizeof(gdi::BitmapInfoHeader),
                (*decoded)->biSizeImage);
    return true;
  }

 private:
  // Whether the sample's data can be read (the decoder tells a failed read as a failed decoding).
  platform::Status SampleThere(long sample) {
    long bytes = 0;
    TRY(stream_->Read(sample, 1, nullptr, 0, &bytes, nullptr));
    // At least one byte, because an empty vector's data() may be null, and a null buffer would
    // only ask for the size again.
    probe_.resize(static_cast<std::size_t>(std::max(bytes, 1L)));
    return stream_->Read(sample, 1, probe_.data(), bytes, nullptr, nullptr);
  }

  avi::StreamHandle stream_;
  std::vector<std::uint8_t> probe_;
  avi::StreamInfo header_;
  std::unique_ptr<codec::FrameDecoder> decoder_;
  int width_ = 0, height_ = 0;
  long first_ = 0, next_ = 0, end_ = 0;
};

class ContainerVideo : public VideoInput {
 public:
  explicit ContainerVideo(std::unique_ptr<media::VideoSource> source) : source_(std::move(source)) {}
  int Width() const override { return source_->Facts().width; }
  int Height() const override { return source_->Facts().height; }
  long FramesTotal() const override { return source_->Facts().framesEstimate; }
  std::int64_t TimeNum() const override { return source_->Facts().timeNum; }
  std::int64_t TimeDen() const override { return source_->Facts().timeDen; }
  std::int64_t RateNum() const override { return source_->Facts().rateNum; }
  std::int64_t RateDen() const override { return source_->Facts().rateDen; }
  std::string Container() const override { return source_->Facts().container; }
  std::vector<Notice> OpeningNotices() const override {
    const media::VideoFacts& f = source_->Facts();
    std::vector<Notice> notices;
    if (!f.warning.empty()) notices.push_back({platform::Error(MIX_W_SOURCE_INDEX, f.warning), NoticeKind::Warning});
    // A turn used as stated needs no note; a warning gathered above is still returned.
    if (f.statedRotation == f.rotation) return notices;
    // Told as ffprobe shows the turn: counterclockwise for up to half a turn that way.
    auto turn = [](int clockwise) {
      if (clockwise == 0) return std::string("0 degrees");
      // 270 clockwise is told as 90 counterclockwise, while exactly 180 stays clockwise.
      return clockwise > 180 ? std::to_string(360 - clockwise) + " degrees counterclockwise"
                             : std::to_string(clockwise) + " degrees clockwise";
    };
    notices.push_back({platform::Error(MIX_N_QUARTER_TURN, "has a display matrix that turns its picture by " +
                                                               turn(f.statedRotation) + "; the output is turned by " +
                                                               turn(f.rotation) + ", the nearest quarter turn"),
                       NoticeKind::Note});
    return notices;
  }

  platform::Result<bool> Next(std::uint8_t* rows, std::int64_t stride, InputFrame* frame) override {
    std::int64_t time = 0;
    if (!TRY(source_->Next(rows, stride, &time))) return false;
    frame->number = ++count_;
    frame->time = time;
    return true;
  }

 private:
  std::unique_ptr<media::VideoSource> source_;
  long count_ = 0;
};

}  // namespace

// Rate over scale is frames a second: 30000 / 1001 gives dwRate 30000 and dwScale 1001.
avi::StreamInfo VideoInput::AviStreamHeader() const {
  avi::StreamInfo header;
  header.dwScale = static_cast<std::uint32_t>(RateDen());
  header.dwRate = static_cast<std::uint32_t>(RateNum());
  header.rcFrame = {0, 0, Width(), Height()};
  return header;
}

platform::Result<std::unique_ptr<VideoInput>> OpenAviVideo(const avi::StreamHandle& stream) {
  auto input = std::make_unique<AviVideo>();
  TRY(input->Open(stream));
  return std::unique_ptr<VideoInput>(std::move(input));
}

// The reader's error passes on with its own code, which ContainerSource::Open needs to choose the
// mix's code.
platform::Result<std::unique_ptr<VideoInput>> OpenContainerVideo(const media::SourceFile& file, int videoStream) {
  std::unique_ptr<media::VideoSource> source = TRY(media::VideoSource::Open(file, videoStream));
  return std::unique_ptr<VideoInput>(std::make_unique<ContainerVideo>(std::move(source)));
}

}  // namespace engine
