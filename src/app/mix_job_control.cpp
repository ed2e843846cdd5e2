#include "app/mix_job_control.h"

#include <QString>

#include <stdlib.h>  // on_exit

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/commands.h"
#include "app/main_dialog.h"
#include "app/main_menu.h"
#include "dialogs/file_chooser.h"
#include "dialogs/messages.h"
#include "mix/mix_video.h"
#include "mix/picture_placement.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/bitmap.h"
#include "platform/ui/dialog_services.h"
#include "platform/ui/ui_thread.h"

namespace {

// The worker thread. The normal ends wait for it explicitly (WaitForMixWorker); a process that
// ends some other way goes through EndUnderARunningWorker first.
struct WorkerThread {
  std::thread thread;
  ~WorkerThread() {
    if (thread.joinable()) thread.join();  // ended, or on its way out
  }
} g_worker;
std::atomic<bool> g_workerRunning{false};
std::atomic<bool> g_workerFinishing{false};  // past its finishing step: it ends at once
std::atomic<bool> g_workerOutOfMix{true};    // its mix, if any, is over: the output is complete

// The process ends while a worker runs: the toolkit's exit when its display went away, on the
// interface thread, maybe from inside a dialog the worker waits for. The mix is stopped, the
// worker's waits are answered, and once its output is complete the process ends at once: the rest
// of its last steps would destroy what the worker still uses, and a worker waiting for a dialog
// that never comes back would hold it up for ever. Registered as each worker starts, so that it
// runs before anything made until then is destroyed.
void EndUnderARunningWorker(int status, void*) {
  if (!g_workerRunning) return;
  if (std::this_thread::get_id() != g_worker.thread.get_id()) {
    MixJob::running = 0;
    ui::ShutdownUiCalls();
    g_workerOutOfMix.wait(false);
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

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
      EnableMenuItem(MainDialog::menu, command::kPlacement, MF_GRAYED);
      EnableMenuItem(MainDialog::menu, command::kShowOnFrame, MF_GRAYED);
    } else {
      EnableMenuItem(MainDialog::menu, command::kStop, MF_GRAYED);
      EnableMenuItem(MainDialog::menu, command::kOpenMainAvi, MF_ENABLED);
      EnableMenuItem(MainDialog::menu, command::kOpenTopPng, MF_ENABLED);
      EnableMenuItem(MainDialog::menu, command::kMix, MF_ENABLED);
      EnableMenuItem(MainDialog::menu, command::kPlacement, MF_ENABLED);
      EnableMenuItem(MainDialog::menu, command::kShowOnFrame, MF_ENABLED);
    }
  };
  if (ui::IsUiThread()) apply();
  else ui::PostToUiThread(apply);
}

void MixWorker(std::shared_ptr<threading::Event> done) {
  // The Save dialog, the running state and the job's copy of the placement in one step on the
  // interface thread. The answers are shared with that step, which outlives this call if the call
  // is given up on.
  struct Chosen {
    std::optional<std::string> output;
    engine::Placement placement;
  };
  auto chosen = std::make_shared<Chosen>();
  ui::CallOnUiThread(
      [chosen] {
        chosen->output = ChooseFile(MainDialog::window, kAviFilter, kSaveAviTitle, ChooseMode::Save);
        if (chosen->output) {
          MixJob::Begin();
          chosen->placement = PicturePlacement::placement;
        }
        return 1;
      },
      0);
  std::optional<std::string> output = chosen->output;
  const engine::Placement placement = chosen->placement;

  std::unique_ptr<imaging::Bitmap> overlayImage;
  if (output) {
    // The overlay is decoded afresh from its file; without a picture in the window the frames
    // are written as they are. A picture the window shows but whose file can no longer be
    // decoded (gone or broken since) ends the mix: a mix without it is not the one asked for.
    const overlay::OverlayImage& overlay = overlay::OverlayImage::Instance();
    bool pictureReady = true;
    if (overlay.widePath[0] != 0 &&
        !imaging::Bitmap::FromFile(overlay.widePath.data(), &overlayImage).ok() && overlay.width > 0 &&
        overlay.height > 0) {
      const std::string path = QString::fromUtf16(overlay.widePath.data()).toStdString();
      ShowMessage(FormatText("Unable to open %s", path), ui::MB_ICONINFORMATION | ui::MB_OK);
      pictureReady = false;
    }
    if (pictureReady) MixVideo(*output, overlay, overlayImage.get(), placement);
    output.reset();
  }
  g_workerOutOfMix = true;
  g_workerOutOfMix.notify_all();
  // This job's own event: a stop that gave up waiting may already have released it, and a later
  // job has an event of its own.
  done->Set();
  MixJob::Finish(false);
  g_workerFinishing = true;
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
      ShowMessage("Timed out waiting for mixer thread to stop", ui::MB_ICONERROR | ui::MB_OK);
    }
    SetMenuState(MenuState::Finished);
    doneEvent.reset();
  }
  ui::SetWindowText(StatusLine::control, StatusLine::FinalText());
}

}  // namespace MixJob

bool RefuseWhileMixWorkerRuns() {
  if (g_workerRunning && !g_workerFinishing) {
    ShowMessage("Mixer thread is still stopping. Try again in a moment.", ui::MB_ICONINFORMATION | ui::MB_OK);
    return true;
  }
  if (g_worker.thread.joinable()) g_worker.thread.join();  // ended, or ending now
  return false;
}

bool StartMixWorker() {
  if (RefuseWhileMixWorkerRuns()) return false;
  auto done = std::make_shared<threading::Event>();
  {
    std::lock_guard guard(MixJob::lock);
    MixJob::doneEvent = done;
  }
  g_workerFinishing = false;
  g_workerRunning = true;
  g_workerOutOfMix = false;
  // The services the worker's last steps call exist from here on, before the handler is made.
  ui::Dialogs();
  on_exit(EndUnderARunningWorker, nullptr);
  try {
    g_worker.thread = std::thread(MixWorker, done);
  } catch (const std::system_error&) {
    // No thread: no job either.
    g_workerRunning = false;
    g_workerOutOfMix = true;
    std::lock_guard guard(MixJob::lock);
    MixJob::doneEvent.reset();
    return false;
  }
  return true;
}

bool MixWorkerRunning() { return g_workerRunning; }

void WaitForMixWorker() {
  MixJob::running = 0;
  if (g_worker.thread.joinable()) g_worker.thread.join();
}
