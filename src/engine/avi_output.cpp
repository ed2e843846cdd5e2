// The AVI output (see mix_output.h), written by the AVI services.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/audio_copy.h"
#include "engine/audio_plan.h"
#include "engine/mix_errors.h"
#include "engine/mix_output.h"
#include "platform/avi/avi_file.h"
#include "platform/codec/avi_video_sink.h"

namespace engine {

namespace {

using platform::Error;

class AviOutput : public MixOutput {
 public:
  explicit AviOutput(MixRun& run) : run_(run) {}

  platform::Status Create(const VideoInput& input, const FrameCompositor& compositor,
                          const codec::CompressOptions& options) {
    const MixRequest& request = run_.request;
    atSamples_ = input.TimesAreSamples();
    timeNum_ = input.TimeNum();
    timeDen_ = input.TimeDen();
    // The source's own header, as the compressor will fill it; for frames at their own times,
    // one at their average rate.
    avi::StreamInfo header = input.AviStreamHeader();
    header.fccType = avi::streamtypeVIDEO;
    header.fccHandler = 0;
    header.dwSuggestedBufferSize = 0;
    header.dwQuality = 0xFFFFFFFF;  // the compressor's default quality
    rateNum_ = header.dwRate;
    rateDen_ = header.dwScale;
    // Audio AVI cannot hold is refused before anything is written, as the other containers
    // refuse theirs (its absence is told where the audio is copied).
    for (int n = 0, count = run_.AudioStreamsToCopy(); n < count; ++n) TRY(run_.source->AviHoldsAudio(n));
    // An earlier file goes first (new names only for a batch's temporary files).
    if (!request.outputMustBeNew) avi::DeleteFile(request.outputPath);
    const unsigned create = request.outputMustBeNew ? avi::OF_CREATE_NEW : avi::OF_CREATE;
    TRY(avi::FileOpen(&file_, request.outputPath, avi::OF_WRITE | create),
        .Within("cannot create the output").As(MIX_E_OUTPUT_CREATE));
    avi::StreamHandle video;
    TRY(file_.CreateStream(&video, header), .Within("cannot create the output's video stream").As(MIX_E_OUTPUT_STREAM));
    sink_ = std::make_unique<codec::AviVideoSink>(std::move(video));
    // The samples are frames at the header's rate.
    TRY(frames_.Open(options, compositor, codec::TimeBase{header.dwScale, header.dwRate},
                     codec::TimeBase{header.dwRate, header.dwScale}, *sink_));
    if (run_.AudioStreamsToCopy() > 0) {
      platform::Result<avi::StreamHandle> audio = run_.source->AudioStream(0);
      if (audio && *audio) PlanAudio(*audio, &file_);
    }
    return platform::Ok();
  }

  platform::Status WriteFrame(FrameCompositor& compositor, const InputFrame& frame) override {
    // An AVI source's frames keep their samples.
    if (atSamples_) return frames_.Put(compositor.frameBuffer.get(), frame.time, frame.number);
    // Another container's at the output's constant rate: each frame shows from its slot until the
    // next frame's, so a frame is written once its successor's time is known; the first covers
    // from the output's start.
    if (!pending_) {
      // The grid of slots follows the frames' own cadence from the first frame (a stream that
      // starts a part of a frame late, as Matroska's millisecond times do, is on it); the first
      // frame takes the slot it starts in.
      firstTime_ = frame.time;
      firstSlot_ = std::max<std::int64_t>(0, FloorSlot(frame.time));
      pending_ = compositor.Hold();
      pendingSlot_ = 0;
      pendingNumber_ = frame.number;
      return platform::Ok();
    }
    const std::int64_t slot = Slot(frame.time);
    if (slot <= pendingSlot_) {
      ++run_.outcome.framesDropped;  // two frames in one slot: the later one is shown
    } else {
      if (!TRY(FillUntil(slot, frame.number))) return platform::Ok();
    }
    pending_ = compositor.Hold();
    pendingNumber_ = frame.number;
    return platform::Ok();
  }

  platform::Status FinishVideo(const FrameCompositor&, long* lostFrame) override {
    *lostFrame = -1;
    platform::Status last;
    if (!atSamples_ && pending_ && frames_.Failure().ok()) last = frames_.Put(pending_, pendingSlot_, pendingNumber_);
    // The last release completes the file; a failure to finish it is a failure of the mix.
    long lostAtFinish = -1;
    const platform::Status flushed = frames_.Finish(&lostAtFinish);
    sink_->Release();
    const platform::Status completed = file_.Release();
    if (!last.ok()) {
      *lostFrame = pendingNumber_;
      return last;
    }
    if (!flushed.ok()) {
      *lostFrame = lostAtFinish;
      return flushed;
    }
    return completed;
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
    for (int n = 0, count = run.AudioStreamsToCopy(); n < count && !run.Failed(); ++n) engine::CopyAudio(run, n);
    if (run.AudioStreamsToCopy() == 0 && run.Stopping()) run.Stopped();
  }

 private:
  // The held frame written into every slot from its own up to `slot` (repeated where there are
  // several), frame `next` being the one that starts there. False when a stop came within a long
  // gap: the frame before the gap then ends the file.
  platform::Result<bool> FillUntil(std::int64_t slot, long next) {
    const std::int64_t repeats = slot - pendingSlot_ - 1;
    for (std::int64_t s = pendingSlot_; s < slot; ++s) {
      if (s > pendingSlot_ && run_.Stopping()) {
        pendingSlot_ = s;
        return false;
      }
      TRY(frames_.Put(pending_, s, pendingNumber_));
      if (s > pendingSlot_) ++run_.outcome.framesRepeated;
    }
    // More than a second filled with one picture.
    if (repeats * rateDen_ > rateNum_) {
      filledInGaps_ += repeats;
      if (repeats > longestGap_) {
        longestGap_ = repeats;
        longestGapBefore_ = next;
      }
    }
    pendingSlot_ = slot;
    return true;
  }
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

  MixRun& run_;
  bool atSamples_ = true;
  std::int64_t timeNum_ = 1, timeDen_ = 25, rateNum_ = 25, rateDen_ = 1;
  avi::FileHandle file_;
  std::unique_ptr<codec::AviVideoSink> sink_;  // the output's video stream
  const std::uint8_t* pending_ = nullptr;       // the frame held until the next one's slot is known
  std::int64_t pendingSlot_ = 0;
  long pendingNumber_ = 0;
  std::int64_t firstTime_ = 0, firstSlot_ = 0;
  // Gaps of more than a second: the frames repeated in them, and the longest one (before which frame).
  std::int64_t filledInGaps_ = 0, longestGap_ = 0;
  long longestGapBefore_ = 0;
};

}  // namespace

platform::Result<std::unique_ptr<MixOutput>> CreateAviOutput(MixRun& run, const VideoInput& input,
                                                             const FrameCompositor& compositor,
                                                             const codec::CompressOptions& options) {
  auto output = std::make_unique<AviOutput>(run);
  TRY(output->Create(input, compositor, options));
  return std::unique_ptr<MixOutput>(std::move(output));
}

}  // namespace engine
