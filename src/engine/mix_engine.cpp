#include "engine/mix_engine.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "engine/frame_compositor.h"
#include "engine/mix_steps.h"
#include "engine/placed_picture.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/locked_file.h"
#include "platform/codec/compressed_stream.h"
#include "platform/codec/error_info.h"
#include "platform/imaging/bitmap.h"

namespace engine {

namespace {

// Milliseconds of a clock that only goes forward.
long TickCount() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// `format` with its one %s replaced by `value`.
std::string Format(const char* format, const std::string& value) {
  std::string text = format;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Passes everything on to the front end's observer, and keeps the last notice: the steps that
// tell their own failures (the compositor's) are failures in those words.
class Recording : public MixObserver {
 public:
  explicit Recording(MixObserver& to) : to_(to) {}
  void OnFrame(long n, long total) override { to_.OnFrame(n, total); }
  void OnAudioChunk(long n) override { to_.OnAudioChunk(n); }
  void OnNotice(const std::string& text, unsigned icon) override {
    lastNotice = text;
    to_.OnNotice(text, icon);
  }
  std::optional<codec::CompressOptions> ChooseCompression() override { return to_.ChooseCompression(); }
  bool StopRequested() override { return to_.StopRequested(); }
  void OnDiagnostic(const char* text) override { to_.OnDiagnostic(text); }
  std::string lastNotice;

 private:
  MixObserver& to_;
};

// One step's view of the mix: its request, its observer, its outcome.
class Step {
 public:
  Step(const MixRequest& request, MixObserver& observer, MixOutcome* outcome)
      : request(request), observer(observer), outcome(outcome) {}

  bool Stopping() {
    return (request.stopRequested && request.stopRequested->load()) || observer.StopRequested();
  }
  void Stopped() {
    if (outcome->status != MixStatus::Failed) outcome->status = MixStatus::Stopped;
  }
  void Tell(const std::string& text, unsigned icon = kNoticeInformation) { observer.OnNotice(text, icon); }
  void Fail(const std::string& text, unsigned icon = kNoticeInformation) {
    Tell(text, icon);
    Failed(text);
  }
  // A failure already told (or one that has no words of its own).
  void Failed(const std::string& reason) {
    if (outcome->status != MixStatus::Failed) outcome->reason = reason;
    outcome->status = MixStatus::Failed;
  }

  const MixRequest& request;
  Recording observer;
  MixOutcome* outcome;
};

// The number a failed audio read is shown with.
int ReadErrorCode(avi::HRESULT result) {
  if (result == avi::AVIERR_BUFFERTOOSMALL) return 1;
  if (result == avi::AVIERR_MEMORY) return 2;
  if (result == avi::AVIERR_FILEREAD) return 3;
  return 4;
}

// Before the first frame, the output learns where the audio copy will put the source's audio:
// its chunks as the copy will walk them (the same convenient-chunk queries, from the stream's
// start), so that the output leaves room for each beside the frames of its time and the copy
// fills it. Without an audio stream, or with one the queries cannot walk, nothing is planned
// and the copy appends the audio after the video.
void PlanAudio(const std::string& sourcePath, avi::FileHandle* output) {
  avi::FileHandle source;
  avi::StreamHandle audio;
  avi::StreamInfo info;
  if (avi::FileOpen(&source, sourcePath, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK ||
      source.GetStream(&audio, avi::streamtypeAUDIO, 0) != avi::AVIERR_OK || !audio ||
      audio->Info(&info) != avi::AVIERR_OK)
    return;
  std::vector<avi::PlannedChunk> chunks;
  const long start = audio->Start(), end = start + audio->Length();
  for (long p = start; end > 0 && p < end;) {
    long bytes = 0, samples = 0;
    if (audio->Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != avi::AVIERR_OK || samples <= 0)
      break;
    chunks.push_back({p - start, static_cast<std::uint32_t>(bytes)});
    p += samples;
  }
  if (!chunks.empty()) output->PlanStream(info, chunks);
}

}  // namespace

MixOutcome RunMix(const MixRequest& request, MixObserver& observer) {
  MixOutcome outcome;
  Step step(request, observer, &outcome);
  outcome.status = MixStatus::Done;
  avi::FileHandle source;
  if (avi::FileOpen(&source, request.sourcePath, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK) {
    step.Fail(Format("Unable to open %s", request.sourcePath));
    return outcome;
  }
  avi::StreamHandle video;
  if (source.GetStream(&video, avi::streamtypeVIDEO, 0) != avi::AVIERR_OK || !video) {
    step.Fail(Format("Cannot get AVI video stream for %s", request.sourcePath));
    return outcome;
  }
  MixFromStream(video, request, observer, &outcome);
  return outcome;
}

void MixFromStream(const avi::StreamHandle& sourceVideo, const MixRequest& request, MixObserver& frontEnd,
                   MixOutcome* outcome) {
  Step step(request, frontEnd, outcome);
  MixObserver& observer = step.observer;
  const std::string& outputPath = request.outputPath;

  // Everything below is released by its owner on every way out, in the reverse order of its
  // making; only the normal end releases by hand, to check that the file was completed.
  FrameCompositor compositor(observer);
  if (compositor.Open(sourceVideo) != 0) {
    step.Failed(step.observer.lastNotice);
    return;
  }
  PlacedPicture picture;
  if (!PreparePicture(request.picture.get(), request.placement, compositor.width, compositor.height, &picture)) {
    step.Fail("Not enough memory to prepare the picture");
    return;
  }

  // A file this program reads (the source, the picture) cannot be the output: said before the
  // compressor is asked for, as when the file itself refuses to be replaced.
  std::unique_ptr<avi::LockedFile> pictureFile;
  if (!request.picturePath.empty())
    avi::LockedFile::Open(request.picturePath, avi::LockedFile::Access::kRead, &pictureFile);
  if (!request.outputMustBeNew && avi::FileInUse(outputPath)) {
    step.Fail(Format("Unable to create %s", outputPath));
    return;
  }
  // The compressor is chosen before the output is touched: a cancelled choice leaves an earlier
  // file at the output path as it was.
  std::optional<codec::CompressOptions> options = request.compression;
  if (!options) options = observer.ChooseCompression();
  if (!options) {
    step.Fail("AVISaveOptions failed");
    return;
  }

  // An earlier file goes first. The source itself cannot: the mix holds it open, and the AVI
  // services refuse to delete or overwrite a file that is being read.
  if (!request.outputMustBeNew) avi::DeleteFile(outputPath);
  avi::FileHandle output;
  const unsigned create = request.outputMustBeNew ? avi::OF_CREATE_NEW : avi::OF_CREATE;
  if (avi::FileOpen(&output, outputPath, avi::OF_WRITE | create) != avi::AVIERR_OK) {
    step.Fail(Format("Unable to create %s", outputPath));
    return;
  }

  avi::StreamInfo header = compositor.sourceInfo;
  header.fccType = avi::streamtypeVIDEO;
  header.fccHandler = 0;
  header.dwSuggestedBufferSize = 0;
  header.dwQuality = 0xFFFFFFFF;  // the compressor's default quality
  const gdi::BitmapInfoHeader frameFormat = compositor.frameFormat;

  avi::StreamHandle uncompressed;
  if (output.CreateStream(&uncompressed, header) != avi::AVIERR_OK || !uncompressed) {
    step.Fail("Failed to create stream");
    return;
  }

  // The frame buffer keeps the compressor's slack after the picture (FrameCompositor::Open).
  options->roomAfterPictures = true;
  avi::StreamHandle compressed;
  if (codec::MakeCompressedStream(&compressed, uncompressed, *options) != avi::AVIERR_OK || !compressed) {
    step.Fail("Couldn't create compressed stream");
    return;
  }

  const avi::HRESULT formatResult = compressed->SetFormat(0, &frameFormat, sizeof frameFormat);
  if (formatResult != avi::AVIERR_OK) {
    if (std::optional<std::string> description = DescribeHresult(formatResult))
      step.Fail("Failed to set stream format.\nError is: " + *description);
    else
      step.Failed("Failed to set stream format.");
    return;
  }

  PlanAudio(request.sourcePath, &output);

  const long t0 = TickCount();
  outcome->framesBegan = true;
  // A frame that cannot be composed or written ends the video: what was written is kept and
  // the file completed, but the mix has failed.
  bool failed = false;
  const long total = compositor.endSample - compositor.firstSample;
  outcome->framesTotal = total;
  // A frame as the progress counts it: 1 for the stream's first sample.
  auto frameNumber = [&](long sample) { return sample - compositor.firstSample + 1; };
  auto tellLost = [&](long sample) {
    char text[640];
    std::snprintf(text, sizeof text, "Unable to write frame %ld to %s", frameNumber(sample), outputPath.c_str());
    step.Fail(text);
    outcome->framesWritten = sample - compositor.firstSample;
  };
  long n = 1;
  for (long s = compositor.firstSample; s < compositor.endSample; ++s) {
    if (step.Stopping()) {
      step.Stopped();
      break;
    }
    observer.OnFrame(n, total);
    ++n;
    if (compositor.ComposeFrame(s, picture.bitmap.get(), picture.x, picture.y,
                                picture.bitmap ? picture.bitmap->GetWidth() : 0,
                                picture.bitmap ? picture.bitmap->GetHeight() : 0) != 0) {
      step.Failed(step.observer.lastNotice);
      failed = true;
      break;
    }
    observer.OnDiagnostic("W");
    if (compressed->Write(s, 1, compositor.frameBuffer.get(), static_cast<long>(compositor.frameBufferSize),
                          avi::AVIIF_KEYFRAME, nullptr, nullptr) != avi::AVIERR_OK) {
      // A compressor writes on its own thread: the frame lost first may be an earlier one.
      const long lost = codec::FirstLostSample(compressed);
      tellLost(lost >= 0 ? lost : s);
      failed = true;
      break;
    }
    outcome->framesWritten = s - compositor.firstSample + 1;
  }

  // The last release completes the file; a failure to finish it is a failure of the mix.
  uncompressed.Release();
  long lostAtEnd = -1;
  const avi::HRESULT flushed = codec::ReleaseCompressedStream(&compressed, &lostAtEnd);
  const avi::HRESULT completed = output.Release();
  if (!failed) {
    if (flushed != avi::AVIERR_OK && lostAtEnd >= 0) {
      tellLost(lostAtEnd);
      failed = true;
    } else if (flushed != avi::AVIERR_OK || completed != avi::AVIERR_OK) {
      step.Fail(Format("Unable to write %s", outputPath));
      failed = true;
    }
  }
  compositor.Close();
  picture.bitmap.reset();
  outcome->videoMs = TickCount() - t0;
  if (failed) return;

  const long t2 = TickCount();
  CopyAudioTrack(request, frontEnd, outcome);
  outcome->audioMs = TickCount() - t2;
}

void CopyAudioTrack(const MixRequest& request, MixObserver& frontEnd, MixOutcome* outcome) {
  Step step(request, frontEnd, outcome);
  if (step.Stopping()) {  // stopped during the video part
    step.Stopped();
    return;
  }
  avi::FileHandle source;
  if (avi::FileOpen(&source, request.sourcePath, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK) {
    step.Tell(Format("Unable to open %s", request.sourcePath));
    return;
  }
  avi::StreamHandle audio;
  if (source.GetStream(&audio, avi::streamtypeAUDIO, 0) != avi::AVIERR_OK || !audio) {
    step.Tell(Format("Cannot get AVI audio stream for %s", request.sourcePath));
    return;
  }
  CopyAudioStream(audio, request, frontEnd, outcome);
}

void CopyAudioStream(const avi::StreamHandle& sourceAudio, const MixRequest& request, MixObserver& frontEnd,
                     MixOutcome* outcome) {
  Step step(request, frontEnd, outcome);
  const std::string& outputPath = request.outputPath;
  auto readFailed = [&](avi::HRESULT result) {
    char text[64];
    std::snprintf(text, sizeof text, "AVIStreamRead failed, error code=%d", ReadErrorCode(result));
    step.Tell(text, kNoticeWarning);
    outcome->audioCut = true;
  };

  avi::FileHandle output;
  if (avi::FileOpen(&output, outputPath, avi::OF_WRITE) != avi::AVIERR_OK) {
    // The output keeps its video only: the user must not take it for a complete mix.
    step.Fail(Format("Unable to open %s", outputPath));
    return;
  }
  avi::StreamInfo header;
  if (sourceAudio->Info(&header) != avi::AVIERR_OK) {
    step.Tell("no audio info", kNoticeNoIcon);
    return;
  }
  avi::StreamHandle added;
  if (output.CreateStream(&added, header) != avi::AVIERR_OK || !added) {
    step.Fail("Failed to create stream");
    return;
  }

  const long start = sourceAudio->Start();
  const long end = start + sourceAudio->Length();

  long formatSize = 0;
  if (sourceAudio->ReadFormat(start, nullptr, &formatSize) != avi::AVIERR_OK) {
    step.Tell("unable to set stream read format", kNoticeNoIcon);
    return;
  }
  std::unique_ptr<std::uint8_t[]> format(new (std::nothrow) std::uint8_t[static_cast<size_t>(std::max(formatSize, 1L))]);
  if (!format) {
    step.Tell("unable to allocate memory for format", kNoticeNoIcon);
    return;
  }
  if (sourceAudio->ReadFormat(start, format.get(), &formatSize) != avi::AVIERR_OK) {
    step.Tell("unable to set stream read format", kNoticeNoIcon);
    return;
  }
  const avi::HRESULT formatSet = added->SetFormat(0, format.get(), formatSize);
  format.reset();
  if (formatSet != avi::AVIERR_OK) {
    step.Fail("Failed to set stream format.");
    return;
  }

  // The copy walks the stream from its own first sample, the position its format and its end
  // are counted from, so that a stream that does not start at 0 is copied whole and in place.
  bool written = true;
  long chunk = 1;
  std::unique_ptr<std::uint8_t[]> buffer;
  long capacity = 0;
  for (long p = start; end > 0 && p < end;) {
    if (step.Stopping()) {
      step.Stopped();
      break;
    }

    long bytes = 0, samples = 0;
    const avi::HRESULT query = sourceAudio->Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
    step.observer.OnAudioChunk(chunk++);
    if (query != avi::AVIERR_OK) {
      readFailed(query);
      break;
    }
    // A chunk of no samples would never move the copy on: it is the end of what can be read.
    if (samples <= 0) break;

    if (bytes > capacity) {
      buffer.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(bytes)]);
      if (!buffer) {
        step.Tell("unable to allocate audio read buffer", kNoticeNoIcon);
        outcome->audioCut = true;
        return;
      }
      capacity = bytes;
    }
    // A chunk that cannot be read is not written: the copy ends with what it has.
    const avi::HRESULT read = sourceAudio->Read(p, samples, buffer.get(), bytes, nullptr, nullptr);
    if (read != avi::AVIERR_OK) {
      readFailed(read);
      break;
    }
    if (added->Write(p, samples, buffer.get(), bytes, avi::AVIIF_KEYFRAME, nullptr, nullptr) != avi::AVIERR_OK) {
      step.Fail(Format("Unable to write the audio to %s", outputPath));
      written = false;
      break;
    }
    ++outcome->audioChunks;
    p += samples;
  }

  buffer.reset();
  added.Release();
  if (output.Release() != avi::AVIERR_OK && written) {
    step.Fail(Format("Unable to write the audio to %s", outputPath));
    written = false;
  }
  if (written) outcome->audioCopied = true;
}

std::string WithoutLineEnd(std::string text) {
  if (text.size() > 1 && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

std::optional<std::string> DescribeHresult(avi::HRESULT result) {
  if (std::optional<std::string> errorObject = codec::TakeThreadErrorDescription()) {
    if (errorObject->empty()) return std::nullopt;
    return errorObject;
  }
  if (std::optional<std::string> text = codec::SystemMessageText(result)) return WithoutLineEnd(*text);
  char unknown[32] = {};
  std::snprintf(unknown, sizeof unknown, "Unknown error 0x%0X", static_cast<unsigned>(result));
  return std::string(unknown);
}

}  // namespace engine
