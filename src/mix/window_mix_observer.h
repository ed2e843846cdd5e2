// The window's side of a mix: the engine's events as the window shows them (the status line's
// progress texts, message boxes, the compression dialog, the debugger output), and the final
// status text an outcome leaves.
#pragma once

#include <string>
#include <vector>

#include "engine/mix_engine.h"

// A warning is shown as it happens, as the window's steps always showed theirs; a note (no audio,
// frames at their own times) is kept until the mix has ended, so that its box never stands while
// the output on disk is still incomplete (the audio comes after the video).
class WindowMixObserver : public engine::MixObserver {
 public:
  explicit WindowMixObserver(const engine::MixRequest& request) : request_(request) {}
  void OnFrame(long n, long total) override;
  void OnAudioChunk(long n) override;
  void OnNotice(const platform::Error& notice, engine::NoticeKind kind) override;
  std::optional<codec::CompressOptions> ChooseCompression() override;
  void OnDiagnostic(const char* text) override;

  // The notes told so far, in order.
  const std::vector<platform::Error>& Notes() const { return notes_; }

 private:
  const engine::MixRequest& request_;
  std::vector<platform::Error> notes_;
};

// What a mix that got as far as `outcome` leaves in the window, once it has ended: the boxes of
// its `notes`, in the order they were told, then its failure's box, if it failed; then the final
// text: its timing when it ran to its end or was stopped; none, not even an earlier mix's, when
// it failed on the way; the earlier one when it failed before the first frame.
void ShowMixOutcome(const engine::MixOutcome& outcome, const engine::MixRequest& request,
                    const std::vector<platform::Error>& notes = {});
