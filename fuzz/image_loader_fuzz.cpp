// libFuzzer target over the overlay loader: arbitrary bytes as an image file, loaded into the
// overlay record as Open top PNG does, then decoded again and drawn over frames as the mix does.
// The first byte picks the file's suffix (some formats, TGA among them, are found by their
// suffix only); the rest is the file. Nothing may crash, hang or allocate without bound.
#include <unistd.h>

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "overlay/overlay_image.h"
#include "platform/gdi/device_context.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"

namespace {

const char* const kSuffixes[] = {".png", ".bmp", ".gif", ".jpg", ".tif", ".webp", ".tga", ".ico", ".cur",
                                 ".ppm", ".pgm", ".pbm", ".xpm", ".xbm", ".wbmp", ".icns", ".mng", ""};
constexpr std::size_t kSuffixCount = sizeof kSuffixes / sizeof kSuffixes[0];

std::string g_dir;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

void DrawOver(imaging::Bitmap* picture, int width, int height, int bits, int x, int y) {
  auto section = gdi::DibSection::Create(gdi::MakeHeader(64, 48, bits));
  auto dc = gdi::DeviceContext::CreateCompatible();
  dc->SelectObject(section.get());
  auto graphics = imaging::Graphics::FromHdc(dc.get());
  graphics->DrawImage(picture, x, y, width, height);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Qt and libtiff complain about every broken file; the fuzzer wants speed, not the noise.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvane-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  g_dir = pattern;
  overlay::OverlayImage::Instance();  // held from the start, as in the program
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string path = g_dir + "/input" + kSuffixes[data[0] % kSuffixCount];
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  } else {
    std::abort();
  }

  overlay::OverlayImage& record = overlay::OverlayImage::Instance();
  record.Clear();
  if (record.LoadFromFile(path.c_str()) == overlay::S_OK) {
    Check(record.bitmap && record.width > 0 && record.height > 0, "a loaded record holds a picture");
    Check(record.bitmap->Width() == record.width && record.bitmap->Height() == record.height, "sizes agree");
    Check(!record.bitmap->TopDown(), "the section is bottom-up");

    std::u16string wide(path.begin(), path.end());  // the path is ASCII
    std::unique_ptr<imaging::Bitmap> picture;
    if (imaging::Bitmap::FromFile(wide.c_str(), &picture).ok()) {
      Check(picture->GetWidth() == record.width && picture->GetHeight() == record.height, "decodes agree");
      DrawOver(picture.get(), record.width, record.height, 24, 0, 0);
      DrawOver(picture.get(), record.width, record.height, 32, -3, 5);
    }
  }
  record.Clear();
  unlink(path.c_str());
  return 0;
}
