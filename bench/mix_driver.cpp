// A headless driver of the mix engine: one mix with the compressor given on the command line,
// for the benchmark and for looking at outputs by hand. It holds no window record: the engine
// takes everything as values.
//   kelvane-mix-driver <source.avi> <picture or -> <output.avi> [FourCC or - [quality 0..10000 [key frame every N]]]
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/mix_engine.h"
#include "platform/avi/avi_types.h"
#include "platform/codec/compressors.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/wide_path.h"

namespace {

// Every notice goes to standard error; any notice makes the run a failure.
struct Printer : engine::MixObserver {
  void OnNotice(const std::string& text, unsigned) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    ++notices;
  }
  int notices = 0;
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

  engine::MixRequest request;
  request.sourcePath = argv[1];
  request.outputPath = argv[3];
  const std::string picturePath = argv[2];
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
  request.compression = options;

  imaging::ImagingStartup& imagingServices = imaging::ImagingStartup::Instance();
  imagingServices.AddHolder();
  imagingServices.Start();
  if (picturePath != "-") {
    std::u16string wide;
    std::unique_ptr<imaging::Bitmap> picture;
    if (!imaging::NarrowPathToWide(picturePath, &wide) || imaging::Bitmap::FromFile(wide.c_str(), &picture) != imaging::Ok) {
      std::fprintf(stderr, "Unable to open %s\n", picturePath.c_str());
      return 1;
    }
    request.picture = std::move(picture);
  }

  Printer printer;
  const engine::MixOutcome outcome = engine::RunMix(request, printer);
  request.picture.reset();
  imagingServices.RemoveHolder();
  if (outcome.status != engine::MixStatus::Done) return 1;
  std::printf("Time taken: Video=%ldms, Audio=%ldms, Total=%ldms\n", outcome.videoMs, outcome.audioMs,
              outcome.videoMs + outcome.audioMs);
  return printer.notices ? 1 : 0;
}
