#include "engine/mix_engine.h"

#include <new>
#include <system_error>

#include "engine/audio_copy.h"
#include "engine/mix_errors.h"
#include "engine/video_writer.h"
#include "platform/avi/avi_file.h"

namespace engine {

namespace {

void Mix(MixRun& run) {
  // The source, open for reading (denying writers) until the mix ends.
  avi::FileHandle source;
  if (avi::Status opened = avi::FileOpen(&source, run.request.sourcePath, avi::OF_SHARE_DENY_WRITE); !opened.ok()) {
    run.Fail(opened.error().As(MIX_E_SOURCE_OPEN));
    return;
  }
  avi::StreamHandle video;
  if (source.GetStream(&video, avi::streamtypeVIDEO, 0) != avi::AVIERR_OK || !video) {
    run.Fail(platform::Error(MIX_E_NO_VIDEO, "the file has no video stream"));
    return;
  }
  WriteVideo(run, video);
  if (run.Failed()) return;
  const long t2 = TickCount();
  CopyAudio(run);
  run.outcome.audioMs = TickCount() - t2;
}

}  // namespace

MixOutcome RunMix(const MixRequest& request, MixObserver& observer) {
  MixOutcome outcome;
  outcome.status = MixStatus::Done;
  MixRun run{request, observer, outcome};
  // Nothing may leave a mix: memory that runs out on the way (an index that cannot grow) fails
  // this mix alone, whatever thread it runs on.
  try {
    Mix(run);
  } catch (const std::bad_alloc&) {
    run.Fail(platform::Error(avi::AVIERR_MEMORY, "not enough memory"));
  } catch (const std::system_error& e) {
    run.Fail(platform::Error(avi::AVIERR_INTERNAL, std::string("the system refused: ") + e.what()));
  }
  return outcome;
}

}  // namespace engine
