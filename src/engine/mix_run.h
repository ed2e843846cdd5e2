// One mix as its steps share it: the request, the front end's observer, the outcome being made,
// the open source, and the stop flag. Internal to the engine.
#pragma once

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/mix_engine.h"
#include "engine/source.h"

namespace engine {

// How long a part of a mix takes, on a clock that only goes forward.
class Stopwatch {
 public:
  long Milliseconds() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct MixRun {
  const MixRequest& request;
  MixObserver& observer;
  MixOutcome& outcome;
  Source* source = nullptr;  // open for the whole mix, once it began

  // The request's flag no longer reads 1: the mix ends at this frame or audio chunk.
  bool Stopping() const { return request.running && request.running->load() != 1; }
  void Stopped() {
    if (outcome.status != MixStatus::Failed) outcome.status = MixStatus::Stopped;
  }
  // The first failure is the mix's; it is told once, by the front end, from the outcome.
  void Fail(platform::Error error) {
    if (outcome.status == MixStatus::Failed) return;
    outcome.status = MixStatus::Failed;
    outcome.error = std::move(error);
  }
  bool Failed() const { return outcome.status == MixStatus::Failed; }
  void Warn(const platform::Error& warning) {
    ++outcome.warnings;
    observer.OnNotice(warning, NoticeKind::Warning);
  }
  void Note(const platform::Error& note) { observer.OnNotice(note, NoticeKind::Note); }

  // How many of the source's audio streams the request copies: none, the first, or all (at
  // least one, so that a source without audio is told as such).
  int AudioStreamsToCopy() const {
    switch (request.audio) {
      case MixRequest::Audio::None: return 0;
      case MixRequest::Audio::First: return 1;
      case MixRequest::Audio::All: break;
    }
    return std::max(source->AudioStreams(), 1);
  }
};

// The mix once its source is open: the compositor on the source's frames, the compressor asked
// for before the output is touched, the output created, every frame written until the end or a
// stop, the output's video completed, then its audio. Leaves the outcome Failed with its error
// when a step fails.
void MixSource(MixRun& run, Source& source);

}  // namespace engine
