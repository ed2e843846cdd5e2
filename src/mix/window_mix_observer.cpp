#include "mix/window_mix_observer.h"

#include <cstdio>

#include "dialogs/messages.h"
#include "mix/mix_job.h"
#include "mix/status_line.h"
#include "platform/ui/debug_output.h"
#include "platform/ui/dialog_services.h"

static_assert(engine::kNoticeInformation == ui::MB_ICONINFORMATION && engine::kNoticeWarning == ui::MB_ICONWARNING &&
                  engine::kNoticeNoIcon == 0,
              "notices carry the message boxes' icons");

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

void WindowMixObserver::OnNotice(const std::string& text, unsigned icon) { ShowMessage(text, icon | ui::MB_OK); }

std::optional<codec::CompressOptions> WindowMixObserver::ChooseCompression() {
  codec::CompressOptions options{};
  if (!ui::Dialogs().SaveOptions(ui::MainWindow(), ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, &options))
    return std::nullopt;
  return options;
}

bool WindowMixObserver::StopRequested() { return MixJob::running.load() != 1; }

void WindowMixObserver::OnDiagnostic(const char* text) { ui::OutputDebugString(text); }

void ShowMixOutcome(const engine::MixOutcome& outcome) {
  if (outcome.status == engine::MixStatus::Failed) {
    if (outcome.framesBegan) StatusLine::ClearFinalText();
    return;
  }
  char timing[256];
  std::snprintf(timing, sizeof timing, "Time taken: Video=%ldms, Audio=%ldms, Total=%ldms\n", outcome.videoMs,
                outcome.audioMs, outcome.videoMs + outcome.audioMs);
  StatusLine::SetFinalText(timing);
}
