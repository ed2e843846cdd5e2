/*
 * Both entry points build a request from the source record's path and the given output path, then
 * hand the copy to the engine with a fresh window observer to receive what it reports. The outcome
 * is local and dropped on return.
 */
#include "mix/audio_track_copier.h"

#include "engine/mix_steps.h"
#include "mix/mix_job.h"
#include "mix/window_mix_observer.h"
#include "preview/source_video.h"

namespace {

engine::MixRequest AudioRequest(const std::string& outputPath) {
  engine::MixRequest request;
  request.sourcePath = SourceVideo::Instance().path.data();
  request.outputPath = outputPath;
  return request;
}

}  // namespace

void CopyAudioTrack(const std::string& outputPath) {
  if (MixJob::running.load() == 0) return;  // stopped during the video part
  WindowMixObserver observer;
  engine::MixOutcome outcome;
  engine::CopyAudioTrack(AudioRequest(outputPath), observer, &outcome);
}

void CopyAudioStream(const avi::StreamHandle& sourceAudio, const std::string& outputPath) {
  WindowMixObserver observer;
  engine::MixOutcome outcome;
  engine::CopyAudioStream(sourceAudio, AudioRequest(outputPath), observer, &outcome);
}
