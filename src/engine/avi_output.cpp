#include "engine/avi_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/audio_copy.h"
#include "engine/audio_plan.h"
#include "engine/mix_errors.h"
#include "engine/source_audio.h"
#include "platform/avi/avi_file.h"
#include "platform/codec/compressed_stream.h"
#include "platform/media/audio_packets.h"
#include "platform/media/containers.h"

namespace engine {

namespace {

using platform::Error;

// The output's stream header: an AVI source's own, as the compressor will fill it; for another
// container's frames, one at their average rate.
avi::StreamInfo OutputHeader(const VideoInput& input) {
  avi::StreamInfo header;
  if (const avi::StreamInfo* source = input.AviHeader()) {
    header = *source;
  } else {
    header.dwScale = static_cast<std::uint32_t>(input.RateDen());
    header.dwRate = static_cast<std::uint32_t>(input.RateNum());
    header.rcFrame = {0, 0, input.Width(), input.Height()};
  }
  header.fccType = avi::streamtypeVIDEO;
  header.fccHandler = 0;
  header.dwSuggestedBufferSize = 0;
  header.dwQuality = 0xFFFFFFFF;  // the compressor's default quality
  return header;
}

class AviOutput : public MixOutput {
 public:
  platform::Status Create(MixRun& run, const VideoInput& input, const FrameCompositor& compositor,
                          codec::CompressOptions options) {
    const MixRequest& request = run.request;
    atSamples_ = input.AviHeader() != nullptr;
    timeNum_ = input.TimeNum();
    timeDen_ = input.TimeDen();
    const avi::StreamInfo header = OutputHeader(input);
    rateNum_ = header.dwRate;
    rateDen_ = header.dwScale;
    // Another container's audio that AVI cannot hold is refused before anything is written, as the
    // other containers refuse theirs (its absence is told where the audio is copied).
    for (int n = 0, count = run.aviSource ? 0 : AudioStreamsToCopy(run); n < count; ++n) {
      platform::Result<std::unique_ptr<media::AudioPackets>> packets = media::AudioPackets::Open(request.sourcePath, n);
      if (!packets || !*packets) break;
      if (platform::Status held = AudioHeldBy(media::Container::Avi, **packets); !held.ok()) return held;
    }
    // An earlier file goes first (new names only for a batch's temporary files).
    if (!request.outputMustBeNew) avi::DeleteFile(request.outputPath);
    const unsigned create = request.outputMustBeNew ? avi::OF_CREATE_NEW : avi::OF_CREATE;
    if (avi::Status opened = avi::FileOpen(&file_, request.outputPath, avi::OF_WRITE | create); !opened.ok())
      return opened.error().Within("cannot create the output").As(MIX_E_OUTPUT_CREATE);
    if (avi::Status created = file_.CreateStream(&uncompressed_, header); !created.ok() || !uncompressed_)
      return (created.ok() ? Error(avi::AVIERR_INTERNAL, "no stream") : created.error())
          .Within("cannot create the output's video stream")
          .As(MIX_E_OUTPUT_STREAM);
    // The frame buffer keeps the compressor's slack after the picture (FrameCompositor::Open).
    options.roomAfterPictures = true;
    if (avi::Status made = codec::MakeCompressedStream(&compressed_, uncompressed_, options);
        !made.ok() || !compressed_)
      return (made.ok() ? Error(avi::AVIERR_NOCOMPRESSOR, "no compressor") : made.error())
          .Within("the compressor is not available")
          .As(MIX_E_COMPRESSOR);
    if (avi::Status set = compressed_->SetFormat(0, &compositor.frameFormat, sizeof compositor.frameFormat);
        !set.ok())
      return set.error().As(MIX_E_INPUT_FORMAT);
    if (AudioStreamsToCopy(run) > 0) {
      platform::Result<SourceAudioStream> audio = OpenSourceAudioStream(run, 0);
      if (audio && audio->stream) PlanAudio(audio->stream, &file_);
    }
    return platform::Ok();
  }

  platform::Status WriteFrame(const FrameCompositor& compositor, const InputFrame& frame) override {
    // An AVI source's frames keep their samples.
    if (atSamples_) return Put(compositor.frameBuffer.get(), compositor.frameBufferSize, frame.time, frame.number);
    // Another container's at the output's constant rate: each frame shows from its slot until the
    // next frame's, so a frame is written once its successor's time is known; the first covers
    // from the output's start.
    if (pending_.empty()) {
      // The grid of slots follows the frames' own cadence from the first frame (a stream that
      // starts a part of a frame late, as Matroska's millisecond times do, is on it); the first
      // frame takes the slot it starts in.
      firstTime_ = frame.time;
      firstSlot_ = std::max<std::int64_t>(0, FloorSlot(frame.time));
      pending_.assign(compositor.frameBuffer.get(), compositor.frameBuffer.get() + compositor.frameBufferSize);
      pendingSlot_ = 0;
      pendingNumber_ = frame.number;
      return platform::Ok();
    }
    const std::int64_t slot = Slot(frame.time);
    if (slot <= pendingSlot_) {
      ++run_->outcome.framesDropped;  // two frames in one slot: the later one is shown
    } else {
      const std::int64_t repeats = slot - pendingSlot_ - 1;
      for (std::int64_t s = pendingSlot_; s < slot; ++s) {
        // A long gap is many frames: a stop is honoured within it.
        if (s > pendingSlot_ && run_->Stopping()) {
          pendingSlot_ = s;  // the frame before the gap ends the file
          return platform::Ok();
        }
        if (platform::Status put = Put(pending_.data(), compositor.frameBufferSize, s, pendingNumber_); !put.ok())
          return put;
        if (s > pendingSlot_) ++run_->outcome.framesRepeated;
      }
      // More than a second filled with one picture.
      if (repeats * rateDen_ > rateNum_) {
        filledInGaps_ += repeats;
        if (repeats > longestGap_) {
          longestGap_ = repeats;
          longestGapBefore_ = frame.number;
        }
      }
      pendingSlot_ = slot;
    }
    std::memcpy(pending_.data(), compositor.frameBuffer.get(), compositor.frameBufferSize);
    pendingNumber_ = frame.number;
    return platform::Ok();
  }

  platform::Status FinishVideo(const FrameCompositor& compositor, long* lostFrame) override {
    *lostFrame = -1;
    platform::Status last;
    if (!atSamples_ && !pending_.empty() && failure_.ok())
      last = Put(pending_.data(), compositor.frameBufferSize, pendingSlot_, pendingNumber_);
    // The last release completes the file; a failure to finish it is a failure of the mix.
    uncompressed_.Release();
    long lostSample = -1;
    const avi::Status flushed = codec::ReleaseCompressedStream(&compressed_, &lostSample);
    lostAtFinish_ = lostSample;
    const avi::Status completed = file_.Release();
    if (!last.ok()) {
      *lostFrame = pendingNumber_;
      return last;
    }
    if (!flushed.ok()) {
      *lostFrame = lostSample >= 0 ? written_.FrameAt(lostSample) : -1;
      return flushed;
    }
    return completed;
  }

  long FirstLostFrame() const override {
    const long sample = LostSample();
    return sample >= 0 ? written_.FrameAt(sample) : -1;
  }

  long FramesWritten() const override {
    const long sample = LostSample();
    return sample >= 0 ? written_.CountBefore(sample) : written_.Count();
  }

  void TellTiming(MixRun& run) const override {
    const MixOutcome& o = run.outcome;
    if (o.framesRepeated == 0 && o.framesDropped == 0) return;
    const std::string counts = "at the output's constant rate " + std::to_string(o.framesRepeated) +
                               " were repeated and " + std::to_string(o.framesDropped) + " left out";
    if (filledInGaps_ == 0) {
      run.Note(Error(MIX_N_CONSTANT_RATE, "has frames at their own times: " + counts));
      return;
    }
    // Seconds to a tenth, without the locale's decimal sign.
    const std::int64_t tenths = (longestGap_ + 1) * rateDen_ * 10 / rateNum_;
    run.Warn(Error(MIX_W_TIME_GAPS, "the frames' times have gaps of more than a second, each filled with the frame "
                                    "before it (" +
                                        std::to_string(filledInGaps_) + " frames; the longest gap " +
                                        std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
                                        " s, before frame " + std::to_string(longestGapBefore_) + "): " + counts));
  }

  void CopyAudio(MixRun& run) override {
    for (int n = 0, count = AudioStreamsToCopy(run); n < count && !run.Failed(); ++n) engine::CopyAudio(run, n);
    if (AudioStreamsToCopy(run) == 0 && run.Stopping()) run.Stopped();
  }

  MixRun* run_ = nullptr;

 private:
  // The slot of a time at the output's rate: the nearest one on the first frame's grid, as
  // FFmpeg's constant-rate output rounds.
  std::int64_t Slot(std::int64_t time) const {
    // In a wide type: a hostile file's times may be anywhere in 64 bits.
    const __int128 since = static_cast<__int128>(time) - firstTime_;
    const std::int64_t clamped = static_cast<std::int64_t>(std::clamp<__int128>(since, INT64_MIN / 4, INT64_MAX / 4));
    return firstSlot_ + RescaleTime(clamped, timeNum_, timeDen_, rateDen_, rateNum_);
  }
  // The slot a time falls in on the grid from the output's start.
  std::int64_t FloorSlot(std::int64_t time) const {
    using Wide = __int128;
    const Wide num = Wide(time) * timeNum_ * rateNum_, den = Wide(timeDen_) * rateDen_;
    if (den <= 0 || num <= 0) return 0;
    return static_cast<std::int64_t>(std::min<Wide>(num / den, INT64_MAX / 4));
  }
  long LostSample() const {
    const long sample = compressed_ ? codec::FirstLostSample(compressed_) : lostAtFinish_;
    return sample >= 0 ? sample : failedAt_;
  }
  platform::Status Put(const std::uint8_t* frame, std::uint32_t bytes, std::int64_t sample, long number) {
    if (!failure_.ok()) return failure_;
    written_.Add(sample, number);
    const avi::Status put = compressed_->Write(static_cast<long>(sample), 1, frame, static_cast<long>(bytes),
                                               avi::AVIIF_KEYFRAME, nullptr, nullptr);
    if (!put.ok()) {
      failure_ = put;
      failedAt_ = static_cast<long>(sample);
    }
    return put;
  }

  bool atSamples_ = true;
  std::int64_t timeNum_ = 1, timeDen_ = 25, rateNum_ = 25, rateDen_ = 1;
  avi::FileHandle file_;
  avi::StreamHandle uncompressed_, compressed_;
  std::vector<std::uint8_t> pending_;
  std::int64_t pendingSlot_ = 0;
  long pendingNumber_ = 0;
  std::int64_t firstTime_ = 0, firstSlot_ = 0;
  // Gaps of more than a second: the frames repeated in them, and the longest one (before which frame).
  std::int64_t filledInGaps_ = 0, longestGap_ = 0;
  long longestGapBefore_ = 0;
  WrittenFrames written_;
  platform::Status failure_;
  long failedAt_ = -1, lostAtFinish_ = -1;
};

}  // namespace

platform::Result<std::unique_ptr<MixOutput>> CreateAviOutput(MixRun& run, const VideoInput& input,
                                                             const FrameCompositor& compositor,
                                                             codec::CompressOptions options) {
  auto output = std::make_unique<AviOutput>();
  output->run_ = &run;
  if (platform::Status created = output->Create(run, input, compositor, std::move(options)); !created.ok())
    return created.error();
  return std::unique_ptr<MixOutput>(std::move(output));
}

}  // namespace engine
