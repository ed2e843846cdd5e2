#include "engine/mix_engine.h"

#include <fcntl.h>

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>

#include "engine/frame_compositor.h"
#include "engine/mix_errors.h"
#include "engine/mix_output.h"
#include "engine/mix_run.h"
#include "engine/source.h"
#include "engine/video_writer.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/locked_file.h"
#include "platform/avi/unique_fd.h"
#include "platform/codec/compressors.h"

namespace engine {

namespace {

using platform::Error;

// An output made in place (an earlier file deleted, then created anew) needs a folder that takes
// a new file, or an earlier file that can be written over; the system's reason when neither. The
// folder is asked by making a file without a name there (nothing is left behind), or where its
// file system makes none, by its access rights.
platform::Status CanMakeInPlace(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return platform::Ok();
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (const avi::UniqueFd made(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); made)
    return platform::Ok();
  int err = errno;
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return platform::Ok();
    err = errno;
  }
  return Error::FromErrno(MIX_E_OUTPUT_CREATE, err, "cannot make a new file in " + folder);
}

// A file this mix reads (the source, the picture) cannot be the output, nor can a folder that
// takes no new file hold it: said before the compressor is asked for, as when the file itself
// refuses to be replaced. Both files are held with a shared lock for the whole mix, the source
// by its own reading (Source::Open), the picture by `pictureFile`.
platform::Status CheckOutputPlace(const MixRequest& request, std::unique_ptr<avi::LockedFile>* pictureFile) {
  if (!request.picturePath.empty())
    avi::LockedFile::Open(request.picturePath, avi::LockedFile::Access::kRead, pictureFile).ok();
  if (request.outputMustBeNew) return platform::Ok();
  if (avi::FileInUse(request.outputPath))
    return Error(MIX_E_OUTPUT_CREATE, "the output is a file this mix reads (the source or the picture)");
  return CanMakeInPlace(request.outputPath);
}

// The compressor, chosen before the output is touched (a cancelled choice leaves an earlier file
// at the output path as it was), and one the container can hold.
platform::Result<codec::CompressOptions> ChooseCompressor(MixRun& run) {
  const MixRequest& request = run.request;
  std::optional<codec::CompressOptions> options = request.compression;
  if (!options) options = run.observer.ChooseCompression();
  if (!options) return Error(MIX_E_CANCELLED, "no compressor was chosen");
  const std::optional<codec::CompressorInfo> compressor = codec::FindCompressor(options->fccHandler);
  const std::string encoder = compressor ? compressor->encoder : "rawvideo";
  if (!media::TakesVideo(request.container, encoder.c_str()))
    return Error(MIX_E_CONTAINER, std::string(media::DisplayName(request.container)) + " cannot hold " +
                                      (compressor ? compressor->name : std::string("this")) + " video (" +
                                      media::ContainersTakingVideo(encoder.c_str()) + " can)");
  return *options;
}

// The output, once its place is known to take it and its compressor is chosen.
platform::Result<std::unique_ptr<MixOutput>> PrepareOutput(MixRun& run, const FrameCompositor& compositor,
                                                           std::unique_ptr<avi::LockedFile>* pictureFile) {
  TRY(CheckOutputPlace(run.request, pictureFile));
  const codec::CompressOptions options = TRY(ChooseCompressor(run));
  VideoInput& input = run.source->Video();
  if (run.request.container == media::Container::Avi) return CreateAviOutput(run, input, compositor, options);
  return CreateContainerOutput(run, input, compositor, options);
}

void Mix(MixRun& run) {
  platform::Result<std::unique_ptr<Source>> source = Source::Open(run.request.sourcePath, run.request.videoStream);
  if (!source) {
    run.Fail(source.error());
    return;
  }
  MixSource(run, **source);
}

}  // namespace

void MixSource(MixRun& run, Source& source) {
  run.source = &source;
  FrameCompositor compositor;
  if (platform::Status opened = compositor.Open(source.Video(), run.request); !opened.ok()) {
    run.Fail(opened.error());
    return;
  }
  std::unique_ptr<avi::LockedFile> pictureFile;  // held for reading as long as the mix runs
  platform::Result<std::unique_ptr<MixOutput>> output = PrepareOutput(run, compositor, &pictureFile);
  if (!output) {
    run.Fail(output.error());
    return;
  }
  const Stopwatch video;
  const bool complete = WriteVideo(run, source.Video(), compositor, **output);
  run.outcome.videoMs = video.Milliseconds();
  if (!complete) return;
  (*output)->TellTiming(run);
  const Stopwatch audio;
  (*output)->CopyAudio(run);
  run.outcome.audioMs = audio.Milliseconds();
}

MixOutcome RunMix(const MixRequest& request, MixObserver& observer) {
  MixOutcome outcome;
  outcome.status = MixStatus::Done;
  MixRun run{request, observer, outcome};
  // Nothing may leave a mix: memory that runs out on the way (an index that cannot grow) fails
  // this mix alone, whatever thread it runs on.
  try {
    Mix(run);
  } catch (const std::bad_alloc&) {
    run.Fail(Error(MIX_E_MEMORY, "not enough memory"));
  } catch (const std::system_error& e) {
    run.Fail(Error(MIX_E_SYSTEM, std::string("the system refused: ") + e.what()));
  }
  return outcome;
}

}  // namespace engine
