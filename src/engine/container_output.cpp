#include "engine/container_output.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/mix_errors.h"
#include "engine/source_audio.h"
#include "platform/codec/compressed_stream.h"
#include "platform/media/audio_packets.h"
#include "platform/media/muxer.h"

namespace engine {

namespace {

using platform::Error;

// One audio stream copied from the source, read a packet ahead.
struct AudioCopy {
  std::unique_ptr<media::AudioPackets> source;
  int stream = -1;            // in the muxer
  media::AudioPacket next;
  bool more = true;
  std::int64_t num = 1, den = 1;  // the source's unit
  long packets = 0;               // copied
};

class ContainerOutput : public MixOutput {
 public:
  platform::Status Create(MixRun& run, const VideoInput& input, const FrameCompositor& compositor,
                          const codec::CompressOptions& options) {
    const MixRequest& request = run.request;
    run_ = &run;
    inputNum_ = input.TimeNum();
    inputDen_ = input.TimeDen();
    // An audio codec the container cannot hold is refused before anything is written.
    std::vector<std::unique_ptr<media::AudioPackets>> sources;
    for (int n = 0, count = AudioStreamsToCopy(run); n < count; ++n) {
      platform::Result<std::unique_ptr<media::AudioPackets>> packets = media::AudioPackets::Open(request.sourcePath, n);
      if (!packets) return packets.error().Within("the audio cannot be read").As(MIX_E_CONTAINER);
      if (!*packets) {
        if (n == 0) run.Note(Error(MIX_N_NO_AUDIO, "has no audio; the output has video only"));
        break;
      }
      if (platform::Status held = AudioHeldBy(request.container, **packets); !held.ok()) return held;
      sources.push_back(std::move(*packets));
    }
    platform::Result<std::unique_ptr<media::Muxer>> muxer =
        media::Muxer::Create(request.outputPath, request.container, request.outputMustBeNew);
    if (!muxer) return muxer.error().Within("cannot create the output").As(MIX_E_OUTPUT_CREATE);
    muxer_ = std::move(*muxer);
    platform::Result<avi::StreamHandle> video = muxer_->AddVideo(input.TimeNum(), input.TimeDen(), input.RateNum(),
                                                                 input.RateDen(), &tickNum_, &tickDen_);
    if (!video) return video.error().As(MIX_E_OUTPUT_STREAM);
    video_ = std::move(*video);
    codec::CompressOptions compression = options;
    compression.roomAfterPictures = true;
    if (avi::Status made = codec::MakeCompressedStream(&compressed_, video_, compression); !made.ok() || !compressed_)
      return (made.ok() ? Error(avi::AVIERR_NOCOMPRESSOR, "no compressor") : made.error())
          .Within("the compressor is not available")
          .As(MIX_E_COMPRESSOR);
    if (avi::Status set = compressed_->SetFormat(0, &compositor.frameFormat, sizeof compositor.frameFormat);
        !set.ok())
      return set.error().As(MIX_E_INPUT_FORMAT);
    for (auto& source : sources) {
      platform::Result<int> added = muxer_->AddAudio(*source);
      if (!added) return added.error().As(MIX_E_CONTAINER);
      AudioCopy copy;
      copy.num = source->Facts().timeNum;
      copy.den = source->Facts().timeDen;
      copy.source = std::move(source);
      copy.stream = *added;
      audio_.push_back(std::move(copy));
    }
    if (platform::Status started = muxer_->Start(); !started.ok()) return started.error().As(MIX_E_OUTPUT_CREATE);
    for (AudioCopy& a : audio_) Advance(&a);
    return platform::Ok();
  }

  platform::Status WriteFrame(const FrameCompositor& compositor, const InputFrame& frame) override {
    if (!failure_.ok()) return failure_;
    // The audio of the time before this frame goes with it, so that the two stay interleaved; a
    // failed write of it loses this frame first.
    if (platform::Status audio = CopyAudioUntil(frame.time, inputNum_, inputDen_); !audio.ok()) {
      if (audioLostTick_ < 0) {
        audioLostTick_ = static_cast<long>(lastTick_ + 1);
        audioLostFrame_ = frame.number;
      }
      return Fail(audio);
    }
    // A frame a little before the container's start (a time its other streams gave it) shows
    // from the start.
    const std::int64_t tick = std::max<std::int64_t>(0, RescaleTime(frame.time, inputNum_, inputDen_, tickNum_, tickDen_));
    if (tick <= lastTick_) {
      ++run_->outcome.framesDropped;  // a time the frame before already took
      return platform::Ok();
    }
    lastTick_ = tick;
    written_.Add(tick, frame.number);
    const avi::Status put = compressed_->Write(static_cast<long>(tick), 1, compositor.frameBuffer.get(),
                                               static_cast<long>(compositor.frameBufferSize), avi::AVIIF_KEYFRAME,
                                               nullptr, nullptr);
    if (!put.ok()) return Fail(put);
    return platform::Ok();
  }

  platform::Status FinishVideo(const FrameCompositor&, long* lostFrame) override {
    *lostFrame = -1;
    long lostTick = -1;
    const avi::Status flushed = codec::ReleaseCompressedStream(&compressed_, &lostTick);
    lostAtFinish_ = lostTick;
    video_.Release();
    if (!flushed.ok()) {
      *lostFrame = lostTick >= 0 ? written_.FrameAt(lostTick) : -1;
      muxer_->Finish();
      return flushed;
    }
    return platform::Ok();
  }

  long FirstLostFrame() const override {
    const long tick = LostTick();
    if (tick < 0) return -1;
    return tick == audioLostTick_ ? audioLostFrame_ : written_.FrameAt(tick);
  }

  long FramesWritten() const override {
    const long tick = LostTick();
    return tick >= 0 ? written_.CountBefore(tick) : written_.Count();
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
  void Advance(AudioCopy* a) {
    platform::Result<bool> got = a->source->Next(&a->next);
    a->more = got.ok() && *got;
  }
  // Every audio packet that starts before `time` (num / den seconds a tick).
  platform::Status CopyAudioUntil(std::int64_t time, std::int64_t num, std::int64_t den) {
    for (AudioCopy& a : audio_) {
      while (a.more && RescaleTime(a.next.dts, a.num, a.den, num, den) < time) {
        if (platform::Status written = muxer_->WriteAudio(a.stream, a.next); !written.ok()) return written;
        ++a.packets;
        Advance(&a);
      }
    }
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
      if (platform::Status written = muxer_->WriteAudio(first->stream, first->next); !written.ok()) return written;
      ++first->packets;
      Advance(first);
    }
  }
  // The first tick not in the file: the compressor's first lost frame's, or the one after the
  // frames written where the audio before a frame failed, whichever came first.
  long LostTick() const {
    const long video = compressed_ ? codec::FirstLostSample(compressed_) : lostAtFinish_;
    if (audioLostTick_ < 0) return video;
    return video >= 0 ? std::min(video, audioLostTick_) : audioLostTick_;
  }
  platform::Status Fail(const platform::Status& status) {
    if (failure_.ok()) failure_ = status;
    return failure_;
  }

  MixRun* run_ = nullptr;
  std::unique_ptr<media::Muxer> muxer_;
  avi::StreamHandle video_, compressed_;
  std::int64_t inputNum_ = 1, inputDen_ = 25, tickNum_ = 1, tickDen_ = 25;
  std::int64_t lastTick_ = -1;
  std::vector<AudioCopy> audio_;
  WrittenFrames written_;
  platform::Status failure_;
  long lostAtFinish_ = -1;
  long audioLostTick_ = -1, audioLostFrame_ = 0;
};

}  // namespace

platform::Result<std::unique_ptr<MixOutput>> CreateContainerOutput(MixRun& run, const VideoInput& input,
                                                                   const FrameCompositor& compositor,
                                                                   codec::CompressOptions options) {
  auto output = std::make_unique<ContainerOutput>();
  if (platform::Status created = output->Create(run, input, compositor, options); !created.ok()) return created.error();
  return std::unique_ptr<MixOutput>(std::move(output));
}

}  // namespace engine
