#include "mix/mix_video.h"

#include <chrono>
#include <cstdio>

#include "dialogs/messages.h"
#include "mix/audio_track_copier.h"
#include "mix/frame_compositor.h"
#include "mix/mix_job.h"
#include "mix/status_line.h"
#include "platform/avi/avi_file.h"
#include "platform/codec/compressed_stream.h"
#include "platform/codec/error_info.h"
#include "platform/ui/debug_output.h"
#include "platform/ui/dialog_services.h"
#include "preview/source_video.h"

namespace {

void Tell(const std::string& text) { ShowMessage(text, ui::MB_ICONINFORMATION | ui::MB_OK); }

// Milliseconds of a clock that only goes forward.
long TickCount() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

void MixVideo(const std::string& outputPath, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage) {
  const std::string sourcePath = SourceVideo::Instance().path.data();
  avi::FileHandle source;
  if (avi::FileOpen(&source, sourcePath, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK) {
    Tell(FormatText("Unable to open %s", sourcePath));
    return;
  }
  avi::StreamHandle video;
  if (source.GetStream(&video, avi::streamtypeVIDEO, 0) != avi::AVIERR_OK || !video) {
    Tell(FormatText("Cannot get AVI video stream for %s", sourcePath));
    source.Release();
    return;
  }
  WriteMixedVideo(video, overlay, overlayImage, outputPath);
  video.Release();
  source.Release();
}

void WriteMixedVideo(const avi::StreamHandle& sourceVideo, const overlay::OverlayImage& overlay,
                     imaging::Bitmap* overlayImage, const std::string& outputPath) {
  FrameCompositor compositor;
  if (compositor.Open(sourceVideo) != 0) {
    compositor.Close();
    return;
  }

  // An earlier file goes first. The source itself cannot: this program holds it open, and the
  // AVI services refuse to delete or overwrite a file that is being read.
  avi::DeleteFile(outputPath);
  avi::FileHandle output;
  if (avi::FileOpen(&output, outputPath, avi::OF_WRITE | avi::OF_CREATE) != avi::AVIERR_OK) {
    Tell(FormatText("Unable to create %s", outputPath));
    compositor.Close();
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
    Tell("Failed to create stream");
    output.Release();
    compositor.Close();
    return;
  }

  codec::CompressOptions options{};
  if (!ui::Dialogs().SaveOptions(ui::MainWindow(), ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, &options)) {
    Tell("AVISaveOptions failed");
    uncompressed.Release();
    output.Release();
    compositor.Close();
    return;
  }

  avi::StreamHandle compressed;
  if (codec::MakeCompressedStream(&compressed, uncompressed, options) != avi::AVIERR_OK || !compressed) {
    Tell("Couldn't create compressed stream");
    uncompressed.Release();
    output.Release();
    compositor.Close();
    return;
  }

  const avi::HRESULT formatResult = compressed->SetFormat(0, &frameFormat, sizeof frameFormat);
  if (formatResult != avi::AVIERR_OK) {
    if (std::optional<std::string> description = DescribeHresult(formatResult))
      Tell("Failed to set stream format.\nError is: " + *description);
    uncompressed.Release();
    compressed.Release();
    output.Release();
    compositor.Close();
    return;
  }

  const long t0 = TickCount();
  // A frame that cannot be composed or written ends the video: what was written is kept and
  // the file completed, but the mix has failed and is not reported as done.
  bool failed = false;
  const long total = compositor.endSample - compositor.firstSample;
  long n = 1;
  for (long s = compositor.firstSample; s < compositor.endSample; ++s) {
    if (MixJob::running.load() != 1) break;
    char progress[64];
    std::snprintf(progress, sizeof progress, "Processing frame %ld\\%ld", n, total);
    ui::SetWindowText(StatusLine::control, progress);
    ++n;
    if (compositor.ComposeFrame(s, overlay, overlayImage) != 0) {
      failed = true;
      break;
    }
    ui::OutputDebugString("W");
    // The buffer's slack is offered too: the compressor may then convert it where it lies.
    if (compressed->Write(s, 1, compositor.frameBuffer.get(),
                          static_cast<long>(compositor.frameBufferSize) + codec::kPictureSlack, avi::AVIIF_KEYFRAME,
                          nullptr, nullptr) != avi::AVIERR_OK) {
      char text[640];
      std::snprintf(text, sizeof text, "Unable to write frame %ld to %s", s, outputPath.c_str());
      Tell(text);
      failed = true;
      break;
    }
  }

  // The last release completes the file; a failure to finish it is a failure of the mix.
  uncompressed.Release();
  const avi::HRESULT flushed = compressed.Release();
  const avi::HRESULT completed = output.Release();
  if (!failed && (flushed != avi::AVIERR_OK || completed != avi::AVIERR_OK)) {
    Tell(FormatText("Unable to write %s", outputPath));
    failed = true;
  }
  compositor.Close();
  const long t1 = TickCount();
  // A mix that failed on the way shows no timing text, not even an earlier mix's.
  if (failed) {
    StatusLine::ClearFinalText();
    return;
  }

  const long t2 = TickCount();
  const bool audioWritten = CopyAudioTrack(outputPath);
  const long t3 = TickCount();
  if (!audioWritten) {
    StatusLine::ClearFinalText();
    return;
  }

  char timing[256];
  std::snprintf(timing, sizeof timing, "Time taken: Video=%ldms, Audio=%ldms, Total=%ldms\n", t1 - t0, t3 - t2,
                (t1 - t0) + (t3 - t2));
  StatusLine::SetFinalText(timing);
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
