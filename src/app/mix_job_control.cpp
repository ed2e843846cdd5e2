#include "app/mix_job_control.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "app/commands.h"
#include "app/main_dialog.h"
#include "app/main_menu.h"
#include "dialogs/file_chooser.h"
#include "mix/mix_video.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/bitmap.h"
#include "platform/ui/dialog_services.h"
#include "platform/ui/ui_thread.h"

namespace {

std::thread g_worker;
std::atomic<bool> g_workerRunning{false};

enum class MenuState { Running, Finished };

// The menu belongs to the user-interface thread; from the worker the change is posted, never
// waited for (the interface thread may be the one waiting for the worker).
void SetMenuState(MenuState state) {
  auto apply = [state] {
    if (state == MenuState::Running) {
      EnableMenuItem(MainDialog::menu, command::kStop, MF_ENABLED);
      EnableMenuItem(MainDialog::menu, command::kOpenMainAvi, MF_GRAYED);
      EnableMenuItem(MainDialog::menu, command::kOpenTopPng, MF_GRAYED);
      EnableMenuItem(MainDialog::menu, command::kMix, MF_GRAYED);
    } else {
      EnableMenuItem(MainDialog::menu, command::kStop, MF_GRAYED);
      EnableMenuItem(MainDialog::menu, command::kOpenMainAvi, MF_ENABLED);
      EnableMenuItem(MainDialog::menu, command::kOpenTopPng, MF_ENABLED);
      EnableMenuItem(MainDialog::menu, command::kMix, MF_ENABLED);
    }
  };
  if (ui::IsUiThread()) apply();
  else ui::PostToUiThread(apply);
}

void MixWorker(std::shared_ptr<threading::Event> done) {
  // The Save dialog and the running state in one step on the interface thread.
  std::optional<std::string> output;
  ui::CallOnUiThread(
      [&output] {
        output = ChooseFile(MainDialog::window, kAviFilter, kSaveAviTitle, ChooseMode::Save);
        if (output) MixJob::Begin();
        return 0;
      },
      0);

  std::unique_ptr<imaging::Bitmap> overlayImage;
  if (output) {
    // The overlay is decoded afresh from its file; without one (or when it cannot be decoded),
    // the frames are written as they are.
    const overlay::OverlayImage& overlay = overlay::OverlayImage::Instance();
    if (overlay.widePath[0] != 0) imaging::Bitmap::FromFile(overlay.widePath.data(), &overlayImage);
    MixVideo(*output, overlay, overlayImage.get());
    output.reset();
  }
  // This job's own event: a stop that gave up waiting may already have released it, and a later
  // job has an event of its own.
  done->Set();
  MixJob::Finish(false);
  overlayImage.reset();
  g_workerRunning = false;
}

}  // namespace

namespace MixJob {

void Begin() {
  SetMenuState(MenuState::Running);
  running = 1;
}

void Finish(bool wait) {
  std::lock_guard guard(lock);
  std::shared_ptr<threading::Event> event = doneEvent;
  running = 0;
  if (event) {
    bool timedOut = false;
    if (wait) {
      // Whatever the worker asks of this thread meanwhile (a dialog it has not shown yet) gets
      // its "cancelled" answer, so that a worker on its way out is never held up by this wait.
      ui::UiThreadWaitScope waiting;
      timedOut = event->Wait(5000) == threading::WAIT_TIMEOUT;
    }
    if (timedOut) {
      ui::Dialogs().MessageBox(MainDialog::window, "Timed out waiting for mixer thread to stop", "Kelvane",
                               ui::MB_ICONERROR | ui::MB_OK);
    }
    SetMenuState(MenuState::Finished);
    doneEvent.reset();
  }
  ui::SetWindowText(StatusLine::control, StatusLine::FinalText());
}

}  // namespace MixJob

bool StartMixJob() {
  if (g_workerRunning) {
    ui::Dialogs().MessageBox(MainDialog::window, "Mixer thread is still stopping. Try again in a moment.", "Kelvane",
                             ui::MB_ICONINFORMATION | ui::MB_OK);
    return false;
  }
  if (g_worker.joinable()) g_worker.join();  // ended already
  auto done = std::make_shared<threading::Event>();
  {
    std::lock_guard guard(MixJob::lock);
    MixJob::doneEvent = done;
  }
  g_workerRunning = true;
  g_worker = std::thread(MixWorker, done);
  return true;
}

bool MixWorkerRunning() { return g_workerRunning; }

void WaitForMixWorker() {
  MixJob::running = 0;
  if (g_worker.joinable()) g_worker.join();
}
