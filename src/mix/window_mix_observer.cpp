/*
 * Shows a mix to the user while it runs and after it ends. Progress goes straight to the status
 * control, warnings become boxes at once, and notes collect in the observer until ShowMixOutcome
 * receives them. Every box passes through Show, which takes its text from MessageFor. The
 * compression choice is also recorded in LastMix, and the final timing is left in StatusLine.
 */
#include "mix/window_mix_observer.h"

#include <cstdio>

#include "dialogs/messages.h"
#include "mix/last_mix.h"
#include "mix/mix_messages.h"
#include "mix/status_line.h"
#include "platform/ui/debug_output.h"
#include "platform/ui/dialog_services.h"

namespace {

void Show(const platform::Error& error, const engine::MixRequest& request, const engine::MixOutcome& outcome) {
  // An empty result means that the window has nothing to say about this error, and no box opens.
  if (std::optional<MixMessage> message = MessageFor(error, request, outcome))
    ShowMessage(message->text, message->icon | ui::MB_OK);
}

}  // namespace

void WindowMixObserver::OnFrame(long n, long total) {
  char progress[64];
  std::snprintf(progress, sizeof progress, "Processing frame %ld\\%ld", n, total);
  ui::SetWindowText(StatusLine::control, progress);
}

void WindowMixObserver::OnAudioChunk(long n) {
  char status[64];
  std::snprintf(status, sizeof status, "Audio chunk %ld", n);
  ui::SetWindowText(StatusLine::control, status);
}

void WindowMixObserver::OnNotice(const platform::Error& notice, engine::NoticeKind kind) {
  // A warning comes while the mix is still running, so it is shown with an empty outcome.
  if (kind == engine::NoticeKind::Note) notes_.push_back(notice);
  else Show(notice, request_, engine::MixOutcome{});
}

std::optional<codec::CompressOptions> WindowMixObserver::ChooseCompression() {
  codec::CompressOptions options{};
  // A cancelled dialog returns before the record is made, so LastMix keeps the choice of an
  // earlier mix.
  if (!ui::Dialogs().SaveOptions(ui::MainWindow(), ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, &options))
    return std::nullopt;
  LastMix::Record(request_.outputPath, options);  // for the command line of the same mix
  return options;
}

void WindowMixObserver::OnDiagnostic(const char* text) { ui::OutputDebugString(text); }

void ShowMixOutcome(const engine::MixOutcome& outcome, const engine::MixRequest& request,
                    const std::vector<platform::Error>& notes) {
  for (const platform::Error& note : notes) Show(note, request, engine::MixOutcome{});
  if (outcome.status == engine::MixStatus::Failed) {
    // The real outcome is passed here, unlike for the notes, because the text for a failed frame
    // write counts its frames.
    if (outcome.error) Show(*outcome.error, request, outcome);
    if (outcome.framesBegan) StatusLine::ClearFinalText();
    return;
  }
  char timing[256];
  // The total is the sum of the two parts, not a measurement of its own: 1200 ms of video and 300
  // ms of audio give Total=1500ms.
  std::snprintf(timing, sizeof timing, "Time taken: Video=%ldms, Audio=%ldms, Total=%ldms\n", outcome.videoMs,
                outcome.audioMs, outcome.videoMs + outcome.audioMs);
  StatusLine::SetFinalText(timing);
}
