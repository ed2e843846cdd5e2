/*
 * Makes the clips and pictures of the mix tests with ffmpeg and runs a whole mix on the calling
 * thread. RunMix fills the process-wide source and overlay records, queues the dialog's answer and
 * then calls MixVideo, which reads them. Those records outlive a run, so a test calls ResetRecords
 * before it starts afresh. StatusTexts listens to window texts for as long as it lives.
 */
#include "mix_support.h"

#include <gtest/gtest.h>

#include "mix/mix_job.h"
#include "mix/mix_video.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/bitmap.h"
#include "platform/ui/window.h"
#include "preview/source_video.h"
#include "support/fixtures.h"
#include "support/null_overlay_view.h"
#include "support/process.h"

namespace mixtest {

std::string Source(const std::string& size, int frames, const std::vector<std::string>& video,
                   const std::vector<std::string>& audio) {
  testsupport::Clip clip{{"testsrc2=size=" + size + ":rate=25"}, {}};
  if (!audio.empty()) clip.lavfi.push_back("sine=frequency=330:sample_rate=22050");
  clip.args = {"-frames:v", std::to_string(frames)};
  clip.args.insert(clip.args.end(), video.begin(), video.end());
  if (!audio.empty()) {
    // The sine source has no end of its own, so the audio is cut to the length of the video: 10
    // frames at 25 per second give 0.4 s.
    clip.args.insert(clip.args.end(), {"-t", std::to_string(frames / 25.0)});
    clip.args.insert(clip.args.end(), audio.begin(), audio.end());
  }
  return testsupport::MakeClip(clip);
}

// Alpha rises with the distance to the nearest edge and is full from 8 pixels on: 0 at the border,
// about 127 at 4 pixels. The blend thus meets many partial alphas.
std::string SoftPng() {
  return testsupport::MakeClip(
      {{"color=c=0xE07020:s=40x30,format=rgba"},
       {"-vf", "geq=r='r(X,Y)':g='g(X,Y)+X*3':b='b(X,Y)':a='255*min(1,min(min(X,39-X),min(Y,29-Y))/8)'", "-frames:v", "1"},
       "png"});
}

std::string PalettePng() {
  // Eight colours, half of them half transparent: ffmpeg writes a palette PNG with tRNS.
  return testsupport::MakeClip(
      {{"color=c=0x2040C0:s=24x16,format=rgba"},
       {"-vf",
        "geq=r='if(lt(X,12),255,32)':g='if(lt(Y,8),200,64)':b='b(X,Y)':a='if(lt(X+Y,12),128,255)',"
        "format=pal8",
        "-frames:v", "1", "-pix_fmt", "pal8"},
       "png"});
}

std::string Jpeg() {
  // Smooth colours without chroma subsampling: JPEG decoders then agree to a level or two, and
  // the comparison is about the mix, not about two decoders' upsampling filters.
  return testsupport::MakeClip({{"color=s=32x24,format=gbrp,geq=r='40+X*5':g='200-Y*4':b='90+X*2+Y*2'"},
                                {"-frames:v", "1", "-q:v", "1", "-pix_fmt", "yuvj444p"},
                                "jpg"});
}

// The hidden colour is pure red, so a blend that ignored alpha would show at once.
std::string TransparentPng() {
  return testsupport::MakeClip({{"color=c=0xFF0000@0.0:s=20x20,format=rgba"}, {"-frames:v", "1"}, "png"});
}

StatusTexts::StatusTexts() {
  ui::SetWindowTextObserver([this](ui::Window*, const std::string& text) {
    std::lock_guard lock(mutex);
    texts.push_back(text);
  });
}

// The observer holds `this`, so it must be gone before the members are.
StatusTexts::~StatusTexts() { ui::SetWindowTextObserver(nullptr); }

std::vector<std::string> StatusTexts::All() const {
  std::lock_guard lock(mutex);
  return texts;
}

void RunMix(ui::ScriptedDialogs& dialogs, const std::string& source, const std::string& overlayPath,
            const std::string& output, std::optional<codec::CompressOptions> options) {
  SourceVideo::Instance().Load(source.c_str());
  overlay::OverlayImage& overlay = overlay::OverlayImage::Instance();
  // An empty path opens nothing but does not clear the record: an overlay from an earlier run
  // stays until ResetRecords.
  if (!overlayPath.empty()) {
    testsupport::NullOverlayView view;
    overlay.OpenChosenFile(overlayPath.c_str(), view);
  }
  // Queued before MixVideo, which asks for the options while it runs.
  dialogs.AnswerSaveOptions(std::move(options));
  MixJob::running = 1;
  std::unique_ptr<imaging::Bitmap> image;
  if (overlay.widePath[0] != 0) imaging::Bitmap::FromFile(overlay.widePath.data(), &image);
  MixVideo(output, overlay, image.get());
  MixJob::running = 0;
}

void ResetRecords() {
  SourceVideo::Instance().Reset();
  overlay::OverlayImage::Instance().ResetForTests();
  StatusLine::ClearFinalText();
  MixJob::running = 0;
}

}  // namespace mixtest
