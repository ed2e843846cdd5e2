// The window's side of a mix: the engine's events as the window shows them (the status line's
// progress texts, message boxes, the compression dialog, the debugger output), its stop request
// (the job's running flag), and the final status text an outcome leaves.
#pragma once

#include <string>

#include "engine/mix_engine.h"

class WindowMixObserver : public engine::MixObserver {
 public:
  void OnFrame(long n, long total) override;
  void OnAudioChunk(long n) override;
  void OnNotice(const std::string& text, unsigned icon) override;
  std::optional<codec::CompressOptions> ChooseCompression() override;
  bool StopRequested() override;
  void OnDiagnostic(const char* text) override;
};

// The final text of a mix that got as far as `outcome` says: its timing when it ran to its end
// or was stopped; none, not even an earlier mix's, when it failed on the way; the earlier one
// when it failed before the first frame.
void ShowMixOutcome(const engine::MixOutcome& outcome);
