#include "engine/video_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "engine/avi_output.h"
#include "engine/container_output.h"
#include "engine/frame_compositor.h"
#include "engine/mix_errors.h"
#include "engine/mix_output.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/locked_file.h"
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
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return platform::Ok();
  }
  int err = errno;
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return platform::Ok();
    err = errno;
  }
  return Error::FromErrno(MIX_E_OUTPUT_CREATE, err, "cannot make a new file in " + folder);
}

}  // namespace

void WriteVideo(MixRun& run, std::unique_ptr<VideoInput> input, long declaredFrames) {
  const MixRequest& request = run.request;
  MixOutcome& outcome = run.outcome;

  FrameCompositor compositor;
  if (platform::Status opened = compositor.Open(*input, request); !opened.ok()) {
    run.Fail(opened.error());
    return;
  }

  // A file this program reads (the source, the picture) cannot be the output, nor can a folder
  // that takes no new file hold it: said before the compressor is asked for, as when the file
  // itself refuses to be replaced.
  // Both are held with a shared lock for the mix: the AVI reader holds its source so already, the
  // other containers' reader does not.
  std::unique_ptr<avi::LockedFile> pictureFile, sourceFile;
  if (!request.picturePath.empty())
    avi::LockedFile::Open(request.picturePath, avi::LockedFile::Access::kRead, &pictureFile).ok();
  avi::LockedFile::Open(request.sourcePath, avi::LockedFile::Access::kRead, &sourceFile).ok();
  if (!request.outputMustBeNew && avi::FileInUse(request.outputPath)) {
    run.Fail(Error(MIX_E_OUTPUT_CREATE, "the output is a file this mix reads (the source or the picture)"));
    return;
  }
  if (!request.outputMustBeNew) {
    if (platform::Status place = CanMakeInPlace(request.outputPath); !place.ok()) {
      run.Fail(place.error());
      return;
    }
  }
  // The compressor is chosen before the output is touched: a cancelled choice leaves an earlier
  // file at the output path as it was.
  std::optional<codec::CompressOptions> options = request.compression;
  if (!options) options = run.observer.ChooseCompression();
  if (!options) {
    run.Fail(Error(MIX_E_CANCELLED, "no compressor was chosen"));
    return;
  }

  // A compressor the container cannot hold is refused before anything is written.
  const std::optional<codec::CompressorInfo> compressor = codec::FindCompressor(options->fccHandler);
  const std::string encoder = compressor ? compressor->encoder : "rawvideo";
  if (!media::TakesVideo(request.container, encoder.c_str())) {
    run.Fail(Error(MIX_E_CONTAINER, std::string(media::DisplayName(request.container)) + " cannot hold " +
                                        (compressor ? compressor->name : std::string("this")) + " video (" +
                                        media::ContainersTakingVideo(encoder.c_str()) + " can)"));
    return;
  }

  platform::Result<std::unique_ptr<MixOutput>> created =
      request.container == media::Container::Avi ? CreateAviOutput(run, *input, compositor, *options)
                                                 : CreateContainerOutput(run, *input, compositor, *options);
  if (!created) {
    run.Fail(created.error());
    return;
  }
  MixOutput& output = **created;

  const long t0 = TickCount();
  outcome.framesBegan = true;
  for (const VideoInput::Notice& notice : input->OpeningNotices())
    notice.kind == NoticeKind::Warning ? run.Warn(notice.what) : run.Note(notice.what);
  long total = input->FramesTotal();
  outcome.framesTotal = total;
  // An AVI source's frames are counted before they are decoded, as the window shows them; another
  // container's once they are there (its count is only an estimate).
  const bool countsAhead = input->AviHeader() != nullptr;
  bool cutOffTold = false;
  // Where the source ends early: a frame's data past the file's end (the window shows that read's
  // failure), or a header that counts more frames than the file holds.
  auto tellCutOff = [&](long framesThere, const std::string& why, bool readFailed) {
    if (cutOffTold) return;
    cutOffTold = true;
    run.Warn(Error(readFailed ? avi::AVIERR_CUTOFF : MIX_W_SOURCE_CUT,
                   "the source ends at frame " + std::to_string(framesThere) + " of " +
                       std::to_string(std::max(declaredFrames, total)) + " (" + why + ")")
                 .As(MIX_W_SOURCE_CUT));
  };
  auto lost = [&](long frame, const Error& why) {
    run.Fail(why.With("while writing frame " + std::to_string(frame)).As(MIX_E_FRAME_WRITE));
  };
  bool failed = false;
  std::optional<Error> writeFailure;  // the write that ended the video, at frame failedFrame
  long failedFrame = 0;
  long n = 0, handedOn = 0;  // frames read, and those handed to the output
  // Another container's video that gives no frame at all makes no output (why, when it does not).
  std::string noFrame;
  for (;;) {
    if (run.Stopping()) {
      run.Stopped();
      break;
    }
    if (countsAhead) {
      if (n >= total) break;
      run.observer.OnFrame(n + 1, total);
    }
    InputFrame frame;
    platform::Result<bool> composed = compositor.ComposeNext(*input, &frame, run.observer);
    if (composed.ok() && !*composed) break;
    ++n;
    if (!countsAhead) {
      if (n > total) outcome.framesTotal = total = n;
      run.observer.OnFrame(n, total);
    }
    if (!composed.ok()) {
      const Error& why = composed.error();
      // The file ends here: the rest of the frames lie past it.
      if (why.cause() == avi::AVIERR_CUTOFF) {
        if (!countsAhead && n == 1) {
          noFrame = "the file is cut off before its first frame";
          break;
        }
        tellCutOff(n - 1, why.message(), true);
        break;
      }
      // Another frame that cannot be decoded: the frame buffer still holds the frame before it.
      const std::string shown = n == 1 ? "a black frame written instead" : "frame " + std::to_string(n - 1) + " repeated";
      run.Warn(why.Within("frame " + std::to_string(n) + " could not be decoded").With("; " + shown).As(MIX_W_FRAME_REPEATED));
    }
    run.observer.OnDiagnostic("W");
    if (platform::Status put = output.WriteFrame(compositor, frame); !put.ok()) {
      writeFailure = put.error();
      failedFrame = frame.number;
      failed = true;
      break;
    }
    ++handedOn;
  }
  if (!countsAhead && !failed && !run.Stopping() && handedOn == 0 && noFrame.empty())
    noFrame = "the video has no frame that can be decoded";
  if (!failed && !run.Stopping() && !cutOffTold && declaredFrames > total && handedOn == total)
    tellCutOff(total, "the file is cut off; its header counts more frames", false);

  long lostAtEnd = -1;
  const platform::Status finished = output.FinishVideo(compositor, &lostAtEnd);
  if (writeFailure) {
    // A compressor writes on its own thread: the frame lost first may be an earlier one, known
    // once it has written (or failed to write) what it held.
    const long first = output.FirstLostFrame();
    lost(first >= 0 ? first : failedFrame, *writeFailure);
  } else if (!failed && !finished.ok()) {
    if (lostAtEnd >= 0) lost(lostAtEnd, finished.error());
    else run.Fail(finished.error().Within("cannot complete the output").As(MIX_E_OUTPUT_COMPLETE));
    failed = true;
  }
  // What the file holds: a frame may be written more than once, or not at all, at a constant rate.
  outcome.framesWritten = output.FramesWritten();
  outcome.videoMs = TickCount() - t0;
  if (!failed && !noFrame.empty() && !run.Stopping()) {
    run.Fail(Error(MIX_E_SOURCE_OPEN, noFrame));
    failed = true;
  }
  if (failed) return;
  output.TellTiming(run);
  const long t2 = TickCount();
  output.CopyAudio(run);
  outcome.audioMs = TickCount() - t2;
}

}  // namespace engine
