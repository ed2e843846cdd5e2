// The output in a container of libavformat's (see mix_output.h).
#include <algorithm>
#include <string>
#include <vector>

#include "engine/mix_errors.h"
#include "engine/mix_output.h"
#include "platform/media/audio_packets.h"
#include "platform/media/muxer.h"

namespace engine {

namespace {

using platform::Error;

// One audio stream copied from the source into a stream of the output, read a packet ahead.
struct AudioCopy {
  std::unique_ptr<media::AudioPackets> source;
  codec::PacketSink* sink = nullptr;
  codec::Packet next;
  bool more = true;
  std::int64_t num = 1, den = 1;  // the source's unit
  long packets = 0;               // copied

  void Advance() {
    platform::Result<bool> got = source->Next(&next);
    more = got.ok() && *got;
  }
  // The packet read ahead, then the one after it.
  platform::Status Copy() {
    TRY(sink->Write(next));
    ++packets;
    Advance();
    return platform::Ok();
  }
};

class ContainerOutput : public MixOutput {
 public:
  explicit ContainerOutput(MixRun& run) : run_(run) {}

  platform::Status Create(const VideoInput& input, const FrameCompositor& compositor,
                          const codec::CompressOptions& options) {
    const MixRequest& request = run_.request;
    inputNum_ = input.TimeNum();
    inputDen_ = input.TimeDen();
    std::vector<std::unique_ptr<media::AudioPackets>> sources = TRY(AudioToCopy());
    muxer_ = TRY(media::Muxer::Create(request.outputPath, request.container, request.outputMustBeNew),
                 .Within("cannot create the output").As(MIX_E_OUTPUT_CREATE));
    codec::PacketSink* video = TRY(muxer_->AddStream(), .As(MIX_E_OUTPUT_STREAM));
    // The frames' ticks: the source's unit where every compressor takes it, else a millisecond.
    const codec::TimeBase ticks = codec::CompressorTimeUnit(codec::TimeBase{input.TimeNum(), input.TimeDen()});
    tickNum_ = ticks.num;
    tickDen_ = ticks.den;
    TRY(frames_.Open(options, compositor, ticks, codec::TimeBase{input.RateNum(), input.RateDen()}, *video));
    for (auto& source : sources) {
      AudioCopy copy;
      copy.sink = TRY(muxer_->AddStream(), .As(MIX_E_CONTAINER));
      copy.num = source->Facts().timeNum;
      copy.den = source->Facts().timeDen;
      TRY(copy.sink->Begin(source->Parameters(), codec::TimeBase{copy.num, copy.den}, codec::TimeBase{0, 1}),
          .As(MIX_E_CONTAINER));
      copy.source = std::move(source);
      audio_.push_back(std::move(copy));
    }
    TRY(muxer_->Start(), .As(MIX_E_OUTPUT_CREATE));
    for (AudioCopy& a : audio_) a.Advance();
    return platform::Ok();
  }

  platform::Status WriteFrame(FrameCompositor& compositor, const InputFrame& frame) override {
    if (!frames_.Failure().ok()) return frames_.Failure();
    // The audio of the time before this frame goes with it, so that the two stay interleaved; a
    // failed write of it loses this frame first.
    if (platform::Status audio = CopyAudioUntil(frame.time, inputNum_, inputDen_); !audio.ok())
      return frames_.LoseFrom(lastTick_ + 1, frame.number, audio);
    // A frame a little before the container's start (a time its other streams gave it) shows
    // from the start.
    const std::int64_t tick = std::max<std::int64_t>(0, RescaleTime(frame.time, inputNum_, inputDen_, tickNum_, tickDen_));
    if (tick <= lastTick_) {
      ++run_.outcome.framesDropped;  // a time the frame before already took
      return platform::Ok();
    }
    lastTick_ = tick;
    return frames_.Put(compositor.frameBuffer.get(), tick, frame.number);
  }

  platform::Status FinishVideo(const FrameCompositor&, long* lostFrame) override {
    const platform::Status flushed = frames_.Finish(lostFrame);
    if (!flushed.ok()) muxer_->Finish();
    return flushed;
  }

  void TellTiming(MixRun& run) const override {
    if (run.outcome.framesDropped > 0)  // frames of one time, or of a time before the one before
      run.Note(Error(MIX_N_CONSTANT_RATE, "has frames that share a time: " + std::to_string(run.outcome.framesDropped) +
                                              " were left out"));
  }

  void CopyAudio(MixRun& run) override {
    // The rest of the audio, then the file's end; after a stop the file ends where it stopped.
    bool stopped = run.Stopping();
    platform::Status rest;
    if (!stopped) {
      run.outcome.audioBegan = !audio_.empty();
      rest = CopyRestOfAudio(run, &stopped);
    }
    for (const AudioCopy& a : audio_) run.outcome.audioChunks += a.packets;
    if (!rest.ok()) {
      run.Fail(rest.error().As(MIX_E_AUDIO_WRITE));  // the muxer's message says what failed
      muxer_->Finish();
      return;
    }
    if (stopped) run.Stopped();
    if (platform::Status finished = muxer_->Finish(); !finished.ok()) {
      run.Fail(finished.error().Within("cannot complete the output").As(MIX_E_OUTPUT_COMPLETE));
      return;
    }
    run.outcome.audioCopied = !audio_.empty() && !stopped;
  }

 private:
  // The readers of the audio streams the request copies, each in a codec the container holds
  // (refused before anything is written); a source without audio is told as such.
  platform::Result<std::vector<std::unique_ptr<media::AudioPackets>>> AudioToCopy() {
    std::vector<std::unique_ptr<media::AudioPackets>> sources;
    for (int n = 0, count = run_.AudioStreamsToCopy(); n < count; ++n) {
      std::unique_ptr<media::AudioPackets> packets =
          TRY(run_.source->AudioPackets(n), .Within("the audio cannot be read").As(MIX_E_CONTAINER));
      if (!packets) {
        if (n == 0) run_.Note(Error(MIX_N_NO_AUDIO, "has no audio; the output has video only"));
        break;
      }
      TRY(AudioHeldBy(run_.request.container, *packets));
      sources.push_back(std::move(packets));
    }
    return sources;
  }
  // Every audio packet that starts before `time` (num / den seconds a tick).
  platform::Status CopyAudioUntil(std::int64_t time, std::int64_t num, std::int64_t den) {
    for (AudioCopy& a : audio_)
      while (a.more && RescaleTime(a.next.dts, a.num, a.den, num, den) < time) TRY(a.Copy());
    return platform::Ok();
  }
  // The audio after the last frame, every stream's packets in the order of their times, each one
  // told as an audio chunk (numbered on from those copied beside the frames); a stop ends it.
  platform::Status CopyRestOfAudio(MixRun& run, bool* stopped) {
    long told = 0;
    for (const AudioCopy& a : audio_) told += a.packets;
    for (;;) {
      AudioCopy* first = nullptr;
      std::int64_t firstAt = 0;
      for (AudioCopy& a : audio_) {
        if (!a.more) continue;
        const std::int64_t at = RescaleTime(a.next.dts, a.num, a.den, 1, 1000000);
        if (!first || at < firstAt) {
          first = &a;
          firstAt = at;
        }
      }
      if (!first) return platform::Ok();
      if (run.Stopping()) {
        *stopped = true;
        return platform::Ok();
      }
      run.observer.OnAudioChunk(++told);
      TRY(first->Copy());
    }
  }

  MixRun& run_;
  std::unique_ptr<media::Muxer> muxer_;
  std::int64_t inputNum_ = 1, inputDen_ = 25, tickNum_ = 1, tickDen_ = 25;
  std::int64_t lastTick_ = -1;
  std::vector<AudioCopy> audio_;
};

}  // namespace

platform::Result<std::unique_ptr<MixOutput>> CreateContainerOutput(MixRun& run, const VideoInput& input,
                                                                   const FrameCompositor& compositor,
                                                                   const codec::CompressOptions& options) {
  auto output = std::make_unique<ContainerOutput>(run);
  TRY(output->Create(input, compositor, options));
  return std::unique_ptr<MixOutput>(std::move(output));
}

}  // namespace engine
