#include "engine/video_writer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/audio_plan.h"
#include "engine/frame_compositor.h"
#include "engine/mix_errors.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/locked_file.h"
#include "platform/codec/compressed_stream.h"

namespace engine {

namespace {

using platform::Error;

// The output's stream header: the source's, as the compressor will fill it.
avi::StreamInfo OutputHeader(const avi::StreamInfo& source) {
  avi::StreamInfo header = source;
  header.fccType = avi::streamtypeVIDEO;
  header.fccHandler = 0;
  header.dwSuggestedBufferSize = 0;
  header.dwQuality = 0xFFFFFFFF;  // the compressor's default quality
  return header;
}

// The output, from its creation to its completion.
struct Output {
  avi::FileHandle file;
  avi::StreamHandle uncompressed;
  avi::StreamHandle compressed;
};

// Creates the output and its compressing stream. The caller has checked that no file this
// program reads is at the path.
platform::Status CreateOutput(MixRun& run, const FrameCompositor& compositor, codec::CompressOptions options,
                              Output* out) {
  const MixRequest& request = run.request;
  // An earlier file goes first (new names only for a batch's temporary files).
  if (!request.outputMustBeNew) avi::DeleteFile(request.outputPath);
  const unsigned create = request.outputMustBeNew ? avi::OF_CREATE_NEW : avi::OF_CREATE;
  if (avi::Status opened = avi::FileOpen(&out->file, request.outputPath, avi::OF_WRITE | create); !opened.ok())
    return opened.error().Within("cannot create the output").As(MIX_E_OUTPUT_CREATE);
  if (avi::Status created = out->file.CreateStream(&out->uncompressed, OutputHeader(compositor.sourceInfo));
      !created.ok() || !out->uncompressed)
    return (created.ok() ? Error(avi::AVIERR_INTERNAL, "no stream") : created.error())
        .Within("cannot create the output's video stream")
        .As(MIX_E_OUTPUT_STREAM);
  // The frame buffer keeps the compressor's slack after the picture (FrameCompositor::Open).
  options.roomAfterPictures = true;
  if (avi::Status made = codec::MakeCompressedStream(&out->compressed, out->uncompressed, options);
      !made.ok() || !out->compressed)
    return (made.ok() ? Error(avi::AVIERR_NOCOMPRESSOR, "no compressor") : made.error())
        .Within("the compressor is not available")
        .As(MIX_E_COMPRESSOR);
  if (avi::Status set = out->compressed->SetFormat(0, &compositor.frameFormat, sizeof compositor.frameFormat);
      !set.ok())
    return set.error().As(MIX_E_INPUT_FORMAT);
  return platform::Ok();
}

}  // namespace

void WriteVideo(MixRun& run, const avi::StreamHandle& sourceVideo) {
  const MixRequest& request = run.request;
  MixOutcome& outcome = run.outcome;

  FrameCompositor compositor;
  if (platform::Status opened = compositor.Open(sourceVideo, request); !opened.ok()) {
    run.Fail(opened.error());
    return;
  }

  // A file this program reads (the source, the picture) cannot be the output: said before the
  // compressor is asked for, as when the file itself refuses to be replaced.
  std::unique_ptr<avi::LockedFile> pictureFile;
  if (!request.picturePath.empty())
    avi::LockedFile::Open(request.picturePath, avi::LockedFile::Access::kRead, &pictureFile).ok();
  if (!request.outputMustBeNew && avi::FileInUse(request.outputPath)) {
    run.Fail(Error(MIX_E_OUTPUT_CREATE, "the output is a file this mix reads (the source or the picture)"));
    return;
  }
  // The compressor is chosen before the output is touched: a cancelled choice leaves an earlier
  // file at the output path as it was.
  std::optional<codec::CompressOptions> options = request.compression;
  if (!options) options = run.observer.ChooseCompression();
  if (!options) {
    run.Fail(Error(MIX_E_CANCELLED, "no compressor was chosen"));
    return;
  }

  // Released by their owners on every way out; the normal end releases by hand, to check that
  // the file was completed.
  Output output;
  if (platform::Status created = CreateOutput(run, compositor, *options, &output); !created.ok()) {
    run.Fail(created.error());
    return;
  }
  PlanAudio(request.sourcePath, &output.file);

  const long t0 = TickCount();
  outcome.framesBegan = true;
  const long total = compositor.endSample - compositor.firstSample;
  outcome.framesTotal = total;
  // A file cut off after its header was written holds fewer frames than the header says.
  const long declared = sourceVideo->DeclaredLength();
  bool cutOffTold = false;
  auto tellCutOff = [&](long framesThere, const std::string& why) {
    if (cutOffTold) return;
    cutOffTold = true;
    run.Warn(Error(MIX_W_SOURCE_CUT, "the source ends at frame " + std::to_string(framesThere) + " of " +
                                         std::to_string(std::max(declared, total)) + " (" + why + ")"));
  };
  // A frame as the progress counts it: 1 for the stream's first sample.
  auto frameNumber = [&](long sample) { return sample - compositor.firstSample + 1; };
  auto lost = [&](long sample, const Error& why) {
    run.Fail(why.With("while writing frame " + std::to_string(frameNumber(sample))).As(MIX_E_FRAME_WRITE));
    outcome.framesWritten = sample - compositor.firstSample;
  };
  bool failed = false;
  long n = 1;
  for (long s = compositor.firstSample; s < compositor.endSample; ++s) {
    if (run.Stopping()) {
      run.Stopped();
      break;
    }
    run.observer.OnFrame(n, total);
    ++n;
    if (platform::Status composed = compositor.ComposeFrame(s, run.observer); !composed.ok()) {
      // The file ends here: the rest of the frames lie past it.
      if (composed.error().cause() == avi::AVIERR_CUTOFF) {
        tellCutOff(frameNumber(s) - 1, composed.error().message());
        break;
      }
      // Another frame that cannot be decoded: the frame buffer still holds the frame before it.
      const std::string shown = s == compositor.firstSample
                                    ? "a black frame written instead"
                                    : "frame " + std::to_string(frameNumber(s) - 1) + " repeated";
      run.Warn(composed.error()
                   .Within("frame " + std::to_string(frameNumber(s)) + " could not be decoded")
                   .With("; " + shown)
                   .As(MIX_W_FRAME_REPEATED));
    }
    run.observer.OnDiagnostic("W");
    if (avi::Status put = output.compressed->Write(s, 1, compositor.frameBuffer.get(),
                                                   static_cast<long>(compositor.frameBufferSize), avi::AVIIF_KEYFRAME,
                                                   nullptr, nullptr);
        !put.ok()) {
      // A compressor writes on its own thread: the frame lost first may be an earlier one.
      const long first = codec::FirstLostSample(output.compressed);
      lost(first >= 0 ? first : s, put.error());
      failed = true;
      break;
    }
    outcome.framesWritten = s - compositor.firstSample + 1;
  }
  if (declared > total && outcome.framesWritten == total && !failed)
    tellCutOff(total, "the file is cut off; its header counts more frames");

  // The last release completes the file; a failure to finish it is a failure of the mix.
  output.uncompressed.Release();
  long lostAtEnd = -1;
  const avi::Status flushed = codec::ReleaseCompressedStream(&output.compressed, &lostAtEnd);
  const avi::Status completed = output.file.Release();
  if (!failed) {
    if (!flushed.ok() && lostAtEnd >= 0) {
      lost(lostAtEnd, flushed.error());
    } else if (!flushed.ok()) {
      run.Fail(flushed.error().Within("cannot complete the output").As(MIX_E_OUTPUT_COMPLETE));
    } else if (!completed.ok()) {
      run.Fail(completed.error().Within("cannot complete the output").As(MIX_E_OUTPUT_COMPLETE));
    }
  }
  outcome.videoMs = TickCount() - t0;
}

}  // namespace engine
