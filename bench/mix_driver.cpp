// A headless driver of the real mix: the code the window runs (the source and overlay records,
// MixVideo with the compressor chosen on the command line instead of in the dialog), for the
// benchmark and for looking at outputs by hand.
//   kelvane-mix <source.avi> <picture or -> <output.avi> [FourCC or - [quality 0..10000 [key frame every N]]]
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mix/mix_job.h"
#include "mix/mix_video.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "overlay/overlay_view.h"
#include "platform/avi/avi_types.h"
#include "platform/codec/compressors.h"
#include "platform/imaging/bitmap.h"
#include "platform/ui/scripted_dialogs.h"
#include "preview/source_video.h"

namespace {

struct NoView : overlay::OverlayView {
  void ShowPicture(const gdi::DibSection*) override {}
  void UpdateLayout() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <source.avi> <picture or -> <output.avi> [FourCC or - [quality [key frame every N]]]\n",
                 argv[0]);
    return 2;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(qtArgc, qtArgv);

  const std::string source = argv[1], picture = argv[2], output = argv[3];
  codec::CompressOptions options;
  if (argc > 4 && std::string(argv[4]) != "-" && std::string(argv[4]).size() == 4) {
    const std::string f = argv[4];
    options.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
    options.fccHandler = avi::MakeFourCC(f[0], f[1], f[2], f[3]);
    options.dwQuality = argc > 5 ? static_cast<std::uint32_t>(std::atoi(argv[5])) : codec::kDefaultQuality;
    options.dwFlags = codec::AVICOMPRESSF_VALID;
    if (argc > 6) {
      options.dwFlags |= codec::AVICOMPRESSF_KEYFRAMES;
      options.dwKeyFrameEvery = static_cast<std::uint32_t>(std::atoi(argv[6]));
    }
  }

  // Every message the mix would show goes to standard error instead.
  ui::ScriptedDialogs dialogs;
  dialogs.AnswerSaveOptions(options);

  SourceVideo::Instance().Load(source.c_str());
  overlay::OverlayImage& overlay = overlay::OverlayImage::Instance();
  if (picture != "-") {
    NoView view;
    overlay.OpenChosenFile(picture.c_str(), view);
  }
  std::unique_ptr<imaging::Bitmap> image;
  if (overlay.widePath[0] != 0) imaging::Bitmap::FromFile(overlay.widePath.data(), &image);
  MixJob::running = 1;
  MixVideo(output, overlay, image.get());

  int failures = 0;
  for (const auto& box : dialogs.MessageBoxes()) {
    std::fprintf(stderr, "%s\n", box.text.c_str());
    ++failures;
  }
  std::printf("%s", StatusLine::FinalText().c_str());
  image.reset();
  overlay.Release();
  SourceVideo::Instance().Reset();
  return failures ? 1 : 0;
}
