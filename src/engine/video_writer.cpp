#include "engine/video_writer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/mix_errors.h"

namespace engine {

namespace {

using platform::Error;

// How the frame loop ended, for the verdict.
struct FrameLoop {
  bool countsAhead = false;  // the source's count is exact: frames are counted before they are decoded
  long declared = 0;         // the frames the source's header counts, where it counts more
  long read = 0;             // frames read
  long handedOn = 0;         // ... and handed to the output
  bool cutOffTold = false;
  // The write that ended the video, at frame failedFrame.
  std::optional<Error> writeFailure;
  long failedFrame = 0;
  // Another container's video that gives no frame at all makes no output: why, when it does not.
  std::string noFrame;
};

// Where the source ends early: a frame's data past the file's end (the window shows that read's
// failure), or a header that counts more frames than the file holds. Told once.
void TellCutOff(MixRun& run, FrameLoop& loop, long framesThere, const std::string& why, bool readFailed) {
  if (loop.cutOffTold) return;
  loop.cutOffTold = true;
  run.Warn(Error(readFailed ? avi::AVIERR_CUTOFF : MIX_W_SOURCE_CUT,
                 "the source ends at frame " + std::to_string(framesThere) + " of " +
                     std::to_string(std::max(loop.declared, run.outcome.framesTotal)) + " (" + why + ")")
               .As(MIX_W_SOURCE_CUT));
}

// A frame that cannot be read or decoded. True when the mix goes on with it (the frame buffer
// still holds the frame before it, which is written again), false where the file ends there.
bool GoesOnPast(MixRun& run, FrameLoop& loop, const Error& why) {
  const long n = loop.read;
  // The file ends here: the rest of the frames lie past it.
  if (why.cause() == avi::AVIERR_CUTOFF) {
    if (!loop.countsAhead && n == 1) loop.noFrame = "the file is cut off before its first frame";
    else TellCutOff(run, loop, n - 1, why.message(), true);
    return false;
  }
  const std::string shown = n == 1 ? "a black frame written instead" : "frame " + std::to_string(n - 1) + " repeated";
  run.Warn(why.Within("frame " + std::to_string(n) + " could not be decoded").With("; " + shown).As(MIX_W_FRAME_REPEATED));
  return true;
}

// Every frame composed and handed to the output, until the end, a stop, a cut-off source or a
// failed write.
FrameLoop RunFrames(MixRun& run, VideoInput& input, FrameCompositor& compositor, MixOutput& output) {
  FrameLoop loop;
  loop.countsAhead = input.CountsAhead();
  loop.declared = input.DeclaredFrames();
  long total = run.outcome.framesTotal = input.FramesTotal();
  for (;;) {
    if (run.Stopping()) {
      run.Stopped();
      break;
    }
    // An AVI source's frames are counted before they are decoded, as the window shows them;
    // another container's once they are there (its count is only an estimate).
    if (loop.countsAhead) {
      if (loop.read >= total) break;
      run.observer.OnFrame(loop.read + 1, total);
    }
    InputFrame frame;
    platform::Result<bool> composed = compositor.ComposeNext(input, &frame, run.observer);
    if (composed.ok() && !*composed) break;
    ++loop.read;
    if (!loop.countsAhead) {
      if (loop.read > total) run.outcome.framesTotal = total = loop.read;
      run.observer.OnFrame(loop.read, total);
    }
    if (!composed.ok() && !GoesOnPast(run, loop, composed.error())) break;
    run.observer.OnDiagnostic("W");
    if (platform::Status put = output.WriteFrame(compositor, frame); !put.ok()) {
      loop.writeFailure = put.error();
      loop.failedFrame = frame.number;
      break;
    }
    ++loop.handedOn;
  }
  return loop;
}

void FailAtFrame(MixRun& run, long frame, const Error& why) {
  run.Fail(why.With("while writing frame " + std::to_string(frame)).As(MIX_E_FRAME_WRITE));
}

// The verdict once the loop ended, with the output's video completed: the source told as cut off
// where its header counts more frames than were there, the failure that lost the first frame
// (known once the compressor has written or failed what it held), or a video of no frame. False
// when the video failed.
bool EndOfVideo(MixRun& run, FrameLoop& loop, FrameCompositor& compositor, MixOutput& output) {
  const long total = run.outcome.framesTotal;
  const bool wrote = !loop.writeFailure;
  if (!loop.countsAhead && wrote && !run.Stopping() && loop.handedOn == 0 && loop.noFrame.empty())
    loop.noFrame = "the video has no frame that can be decoded";
  if (wrote && !run.Stopping() && !loop.cutOffTold && loop.declared > total && loop.handedOn == total)
    TellCutOff(run, loop, total, "the file is cut off; its header counts more frames", false);

  long lostAtEnd = -1;
  const platform::Status finished = output.FinishVideo(compositor, &lostAtEnd);
  bool failed = !wrote;
  if (loop.writeFailure) {
    // A compressor writes on its own thread: the frame lost first may be an earlier one.
    const long first = output.FirstLostFrame();
    FailAtFrame(run, first >= 0 ? first : loop.failedFrame, *loop.writeFailure);
  } else if (!finished.ok()) {
    if (lostAtEnd >= 0) FailAtFrame(run, lostAtEnd, finished.error());
    else run.Fail(finished.error().Within("cannot complete the output").As(MIX_E_OUTPUT_COMPLETE));
    failed = true;
  }
  // What the file holds: a frame may be written more than once, or not at all, at a constant rate.
  run.outcome.framesWritten = output.FramesWritten();
  if (!failed && !loop.noFrame.empty() && !run.Stopping()) {
    run.Fail(Error(MIX_E_SOURCE_OPEN, loop.noFrame));
    failed = true;
  }
  return !failed;
}

}  // namespace

bool WriteVideo(MixRun& run, VideoInput& input, FrameCompositor& compositor, MixOutput& output) {
  run.outcome.framesBegan = true;
  for (const VideoInput::Notice& notice : input.OpeningNotices())
    notice.kind == NoticeKind::Warning ? run.Warn(notice.what) : run.Note(notice.what);
  FrameLoop loop = RunFrames(run, input, compositor, output);
  return EndOfVideo(run, loop, compositor, output);
}

}  // namespace engine
