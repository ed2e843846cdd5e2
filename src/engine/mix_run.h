// One mix as its steps share it: the request, the front end's observer, the outcome being made,
// and the stop flag. Internal to the engine.
#pragma once

#include <chrono>
#include <utility>

#include "engine/mix_engine.h"
#include "platform/avi/avi_file.h"

namespace engine {

// Milliseconds of a clock that only goes forward: how long the parts of a mix took.
inline long TickCount() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct MixRun {
  const MixRequest& request;
  MixObserver& observer;
  MixOutcome& outcome;
  // The source is an AVI file (read by the AVI services), not another container.
  bool aviSource = true;
  // That file as it was opened when the mix began (null for other containers).
  const avi::FileHandle* aviSourceFile = nullptr;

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
};

}  // namespace engine
