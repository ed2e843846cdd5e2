#include "engine/mix_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <system_error>

#include "engine/mix_errors.h"
#include "engine/video_input.h"
#include "engine/video_writer.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/file_kind.h"

namespace engine {

namespace {

using platform::Error;

// Whether the file begins as an AVI file does: RIFF, then AVI. The AVI reader reads those
// (and says what is wrong with a damaged one); other containers go to FFmpeg's readers.
bool BeginsAsAvi(const std::string& path, std::string* kind) {
  std::uint8_t head[256] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;  // the AVI reader says why it does not open
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  if (got <= 0) return true;
  *kind = avi::FileKindOf(head, static_cast<std::size_t>(got));
  return got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

void Mix(MixRun& run) {
  const MixRequest& request = run.request;
  std::string kind;
  if (BeginsAsAvi(request.sourcePath, &kind)) {
    // The source, open for reading (denying writers) until the mix ends.
    avi::FileHandle source;
    if (avi::Status opened = avi::FileOpen(&source, request.sourcePath, avi::OF_SHARE_DENY_WRITE); !opened.ok()) {
      run.Fail(opened.error().As(MIX_E_SOURCE_OPEN));
      return;
    }
    avi::StreamHandle video;
    if (source.GetStream(&video, avi::streamtypeVIDEO, request.videoStream) != avi::AVIERR_OK || !video) {
      run.Fail(Error(MIX_E_NO_VIDEO, request.videoStream == 0 ? "the file has no video stream"
                                                              : "the file has no video stream " +
                                                                    std::to_string(request.videoStream)));
      return;
    }
    platform::Result<std::unique_ptr<VideoInput>> input = OpenAviVideo(video);
    if (!input) {
      run.Fail(input.error());
      return;
    }
    run.aviSource = true;
    run.aviSourceFile = &source;
    WriteVideo(run, std::move(*input), video->DeclaredLength());
    return;
  }
  // Another container: FFmpeg's reader. A file it does not read is named by what it looks like.
  platform::Result<std::unique_ptr<VideoInput>> input = OpenContainerVideo(request.sourcePath, request.videoStream);
  if (!input) {
    Error why = input.error();
    if (why.code() == avi::AVIERR_BADFORMAT && why.message().rfind("not a video file", 0) == 0)
      why = Error(avi::AVIERR_BADFORMAT, kind.empty() ? "not a video file this program reads"
                                                       : "not a video file (it looks like " + kind + ")");
    if (why.code() == avi::AVIERR_NODATA) run.Fail(why.As(MIX_E_NO_VIDEO));
    else if (why.code() == avi::AVIERR_FILEOPEN || why.code() == avi::AVIERR_BADFORMAT) run.Fail(why.As(MIX_E_SOURCE_OPEN));
    else run.Fail(why.As(MIX_E_NO_DECODER));
    return;
  }
  run.aviSource = false;
  WriteVideo(run, std::move(*input), 0);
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
    run.Fail(Error(avi::AVIERR_MEMORY, "not enough memory"));
  } catch (const std::system_error& e) {
    run.Fail(Error(avi::AVIERR_INTERNAL, std::string("the system refused: ") + e.what()));
  }
  return outcome;
}

}  // namespace engine
