// Decoding image files with Qt's image readers, and giving each picture the pixel format of
// what the file holds rather than the one Qt hands it over in (Qt widens 16-bit BMPs, GIFs and
// 24-bit pictures to 32 bits; see Bitmap::FromFile for the table).
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/image_file_facts.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/pixel_codec.h"
#include "platform/imaging/wide_path.h"

namespace imaging {

namespace {

constexpr std::int64_t kLimitBytes = std::int64_t{kAllocationLimitMegabytes} << 20;

// Every picture is bounded by pixel count as well as by Qt's byte limit, so that a 1-bit
// picture cannot grow without bound once it is made ready for drawing (6 bytes a pixel).
bool TooManyPixels(std::int64_t width, std::int64_t height) { return width * height * 4 > kLimitBytes; }

platform::Error Fail(platform::Code code, std::string message) { return platform::Error(code, std::move(message)); }

std::string SizeText(std::int64_t width, std::int64_t height) {
  std::string text = "(";
  text += std::to_string(width) + " x " + std::to_string(height) + ")";
  return text;
}

platform::Error FromReaderError(QImageReader::ImageReaderError error) {
  switch (error) {
    case QImageReader::FileNotFoundError: return Fail(FileNotFound, "no such file");
    case QImageReader::UnsupportedFormatError: return Fail(UnknownImageFormat, "not a picture format this program reads");
    default: return Fail(GenericError, "the picture's data is damaged or cut off");
  }
}

ColorPalette PaletteOf(const QList<QRgb>& table, int max) {
  ColorPalette p;
  p.count = static_cast<std::uint32_t>(std::min<qsizetype>(table.size(), max));
  for (std::uint32_t i = 0; i < p.count; ++i) {
    p.entries[i] = table[static_cast<qsizetype>(i)];
    if (qAlpha(p.entries[i]) != 255) p.flags |= PaletteFlagsHasAlpha;
  }
  return p;
}

ColorPalette GrayPalette() {
  ColorPalette p;
  p.flags = PaletteFlagsGrayScale;
  p.count = 256;
  for (ARGB i = 0; i < 256; ++i) p.entries[i] = 0xFF000000u | i << 16 | i << 8 | i;
  return p;
}

// Indices of a GIF's pixels in the first image's colour table, transparent pixels taking the
// transparent index; false when a pixel is not in the table (Qt filled it from elsewhere).
bool IndexInTable(const QImage& image, const ImageFileFacts& facts, std::vector<std::uint8_t>* indices,
                  ColorPalette* palette) {
  if (facts.colors.empty() || facts.colors.size() > 256) return false;
  std::unordered_map<QRgb, std::uint8_t> lookup;
  for (std::size_t i = facts.colors.size(); i-- > 0;)
    if (static_cast<int>(i) != facts.transparentIndex) lookup[facts.colors[i]] = static_cast<std::uint8_t>(i);
  const bool opaqueSource = image.format() == QImage::Format_RGB32;
  QRgb last = 0;
  int lastIndex = -1;
  std::uint8_t* out = indices->data();
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = opaqueSource ? (row[x] | 0xFF000000u) : row[x];
      if (lastIndex < 0 || p != last) {
        if (qAlpha(p) == 0) {
          lastIndex = facts.transparentIndex;
        } else if (qAlpha(p) != 255) {
          lastIndex = -1;
        } else {
          auto it = lookup.find(p);
          lastIndex = it == lookup.end() ? -1 : it->second;
        }
        if (lastIndex < 0) return false;
        last = p;
      }
      *out++ = static_cast<std::uint8_t>(lastIndex);
    }
  }
  palette->count = static_cast<std::uint32_t>(facts.colors.size());
  for (std::size_t i = 0; i < facts.colors.size(); ++i) palette->entries[i] = facts.colors[i];
  if (facts.transparentIndex >= 0) {
    palette->entries[static_cast<std::size_t>(facts.transparentIndex)] &= 0x00FFFFFF;
    palette->flags |= PaletteFlagsHasAlpha;
  }
  return true;
}

// Indices into a palette of the picture's own colours, in the order they first show up; false
// beyond 256 colours.
bool IndexDistinct(const QImage& image, std::vector<std::uint8_t>* indices, ColorPalette* palette) {
  std::unordered_map<QRgb, std::uint8_t> seen;
  const bool opaqueSource = image.format() == QImage::Format_RGB32;
  std::uint8_t* out = indices->data();
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = opaqueSource ? (row[x] | 0xFF000000u) : row[x];
      if (qAlpha(p) == 0) p = 0;
      auto it = seen.find(p);
      if (it == seen.end()) {
        if (seen.size() == 256) return false;
        it = seen.emplace(p, static_cast<std::uint8_t>(seen.size())).first;
        palette->entries[it->second] = p;
        if (qAlpha(p) != 255) palette->flags |= PaletteFlagsHasAlpha;
      }
      *out++ = it->second;
    }
  }
  palette->count = static_cast<std::uint32_t>(seen.size());
  return true;
}

// Qt reads GIFs into 32 bits; a GIF is a palette picture, and gets its palette back.
bool IndexGif(const QImage& image, const ImageFileFacts& facts, std::vector<std::uint8_t>* indices,
              ColorPalette* palette) {
  indices->resize(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
  *palette = ColorPalette{};
  if (IndexInTable(image, facts, indices, palette)) return true;
  *palette = ColorPalette{};
  return IndexDistinct(image, indices, palette);
}

// The format a picture Qt decoded into `format` is given. 16-bit BMPs and 32-bit BMPs come
// from Qt as RGB32, like every opaque 8-bit picture; the file's header tells them apart.
PixelFormat ChooseFormat(const QImage& image, const ImageFileFacts& facts, bool* indexGif) {
  *indexGif = false;
  const bool headerMatches = facts.width == image.width() && facts.height == image.height();
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return PixelFormat1bppIndexed;
    case QImage::Format_Indexed8:
      // Qt widens 4-bit BMPs to 8 bits a pixel.
      if (facts.kind == ImageFileFacts::Kind::Bmp && headerMatches && facts.bitCount == 4 && image.colorCount() <= 16)
        return PixelFormat4bppIndexed;
      return PixelFormat8bppIndexed;
    case QImage::Format_Grayscale8: return PixelFormat8bppIndexed;
    case QImage::Format_Grayscale16: return PixelFormat16bppGrayScale;
    case QImage::Format_RGBX64: return PixelFormat48bppRGB;
    case QImage::Format_RGBA64: return PixelFormat64bppARGB;
    case QImage::Format_RGBA64_Premultiplied: return PixelFormat64bppPARGB;
    case QImage::Format_ARGB32_Premultiplied: return PixelFormat32bppPARGB;
    case QImage::Format_ARGB32:
      *indexGif = facts.kind == ImageFileFacts::Kind::Gif && headerMatches;
      return PixelFormat32bppARGB;
    case QImage::Format_RGB32:
      if (facts.kind == ImageFileFacts::Kind::Gif && headerMatches) {
        *indexGif = true;
        return PixelFormat24bppRGB;
      }
      if (facts.kind == ImageFileFacts::Kind::Bmp && headerMatches) {
        const bool masks555 = facts.redMask == 0x7C00 && facts.greenMask == 0x03E0 && facts.blueMask == 0x001F;
        if (facts.bitCount == 16 && facts.alphaMask == 0 && (facts.compression == 0 || (facts.compression == 3 && masks555)))
          return PixelFormat16bppRGB555;
        if (facts.bitCount == 32) return PixelFormat32bppRGB;
      }
      return PixelFormat24bppRGB;
    default: return PixelFormatUndefined;
  }
}

// Qt widens the channels of a 16-bit BMP with channel masks by shifting them up (a 5-bit 31
// becomes 248, not 255). The stored values are the top bits; repeat them into the low bits,
// so that full scale is 255 again.
void WidenMaskedChannels(QImage* image, const ImageFileFacts& facts) {
  auto bitsOf = [](std::uint32_t mask) { return std::popcount(mask); };
  const int bits[4] = {bitsOf(facts.blueMask), bitsOf(facts.greenMask), bitsOf(facts.redMask), bitsOf(facts.alphaMask)};
  std::uint8_t table[4][256];
  for (int c = 0; c < 4; ++c) {
    for (int v = 0; v < 256; ++v) {
      const int n = bits[c];
      if (n <= 0 || n >= 8) {
        table[c][v] = static_cast<std::uint8_t>(v);
        continue;
      }
      unsigned top = static_cast<unsigned>(v) >> (8 - n);
      unsigned wide = 0;
      for (int shift = 8 - n; shift > -n; shift -= n) wide |= shift >= 0 ? top << shift : top >> -shift;
      table[c][v] = static_cast<std::uint8_t>(wide);
    }
  }
  const bool alpha = image->format() == QImage::Format_ARGB32 && facts.alphaMask != 0;
  for (int y = 0; y < image->height(); ++y) {
    std::uint8_t* p = image->scanLine(y);
    for (int x = 0; x < image->width(); ++x, p += 4) {
      for (int c = 0; c < 3; ++c) p[c] = table[c][p[c]];
      if (alpha) p[3] = table[3][p[3]];
    }
  }
}

// Formats Qt may hand over that have no counterpart above become the nearest one that does.
QImage::Format NearestKnownFormat(const QImage& image) {
  const QPixelFormat pf = image.pixelFormat();
  const bool deep = pf.redSize() > 8 || pf.greenSize() > 8 || pf.blueSize() > 8 || pf.alphaSize() > 8;
  if (!image.hasAlphaChannel()) return deep ? QImage::Format_RGBX64 : QImage::Format_RGB32;
  if (pf.premultiplied() == QPixelFormat::Premultiplied)
    return deep ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied;
  return deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
}

const std::uint16_t* Row16(const QImage& image, int y) {
  return reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
}

void Store16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Row y of `image` (in the Qt format that goes with `format`) into `dst`.
void CopyRow(const QImage& image, int y, PixelFormat format, std::uint8_t* dst) {
  const int width = image.width();
  const std::uint8_t* src = image.constScanLine(y);
  switch (format) {
    case PixelFormat1bppIndexed: std::memcpy(dst, src, static_cast<size_t>(width + 7) / 8); return;
    case PixelFormat4bppIndexed:
      for (int x = 0; x < width; x += 2) {
        const unsigned right = x + 1 < width ? src[x + 1] & 15 : 0;
        dst[x / 2] = static_cast<std::uint8_t>((src[x] & 15) << 4 | right);
      }
      return;
    case PixelFormat8bppIndexed: std::memcpy(dst, src, static_cast<size_t>(width)); return;
    case PixelFormat16bppGrayScale:
      for (int x = 0; x < width; ++x) Store16(dst + 2 * x, Row16(image, y)[x]);
      return;
    case PixelFormat16bppRGB555: {
      const QRgb* p = reinterpret_cast<const QRgb*>(src);
      // Qt widened the file's 5-bit channels by repeating their top bits: the top 5 bits are
      // the stored values.
      for (int x = 0; x < width; ++x)
        Store16(dst + 2 * x, (qRed(p[x]) >> 3) << 10 | (qGreen(p[x]) >> 3) << 5 | qBlue(p[x]) >> 3);
      return;
    }
    case PixelFormat24bppRGB: {
      const QRgb* p = reinterpret_cast<const QRgb*>(src);
      for (int x = 0; x < width; ++x) {
        dst[3 * x] = static_cast<std::uint8_t>(qBlue(p[x]));
        dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(p[x]));
        dst[3 * x + 2] = static_cast<std::uint8_t>(qRed(p[x]));
      }
      return;
    }
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB: std::memcpy(dst, src, static_cast<size_t>(width) * 4); return;
    case PixelFormat48bppRGB:
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB: {
      // Qt's 64-bit pixels hold red, green, blue, alpha; ours blue, green, red (, alpha).
      const std::uint16_t* p = Row16(image, y);
      const int channels = format == PixelFormat48bppRGB ? 3 : 4;
      for (int x = 0; x < width; ++x, p += 4) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(x) * channels * 2;
        Store16(d, p[2]);
        Store16(d + 2, p[1]);
        Store16(d + 4, p[0]);
        if (channels == 4) Store16(d + 6, p[3]);
      }
      return;
    }
    default: return;
  }
}

}  // namespace

platform::Status Bitmap::FromFile(const char16_t* path, std::unique_ptr<Bitmap>* out) {
  if (!out) return Fail(InvalidParameter, "no place for the picture");
  out->reset();
  if (!path || !*path) return Fail(InvalidParameter, "no file name");
  if (!ImagingStartup::Instance().Running()) return Fail(NotStarted, "the imaging services are not running");

  const QString name = QString::fromUtf16(path);
  const QFileInfo info(name);
  if (!info.exists()) return Fail(FileNotFound, "no such file");
  // Only regular files: a FIFO or a device could block the reader or never end.
  if (!info.isFile()) return Fail(InvalidParameter, info.isDir() ? "is a folder" : "not a regular file");

  ImageFileFacts facts;
  {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return Fail(AccessDenied, "permission denied");
    QByteArray chunk = file.read(kFactsHeaderBytes);
    facts = ReadImageFileFacts(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                               static_cast<std::size_t>(chunk.size()));
    // Qt reads what there is of a cut-off BMP or JPEG and fills the rest: refuse them here.
    if (facts.kind == ImageFileFacts::Kind::Bmp && facts.pixelDataEnd > file.size())
      return Fail(GenericError, "the picture is cut off");
    if (facts.kind == ImageFileFacts::Kind::Jpeg) {
      JpegEndScanner scanner;
      while (!chunk.isEmpty() && !scanner.Complete()) {
        scanner.Feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()), static_cast<std::size_t>(chunk.size()));
        chunk = file.read(kFactsHeaderBytes);
      }
      if (!scanner.Complete()) return Fail(GenericError, "the picture is cut off");
    }
  }

  // The suffix picks the reader first (TGA has no signature to be found by); when that reader
  // cannot read the content, the content decides.
  QImageReader reader(name);
  reader.setAutoTransform(false);
  const QSize claimed = reader.size();
  if (claimed.isValid() && TooManyPixels(claimed.width(), claimed.height()))
    return Fail(OutOfMemory, "the picture is too large " + SizeText(claimed.width(), claimed.height()));
  QImage image;
  if (!reader.read(&image)) return FromReaderError(reader.error());
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    return Fail(GenericError, "the picture's data is damaged or cut off");
  if (TooManyPixels(image.width(), image.height()))
    return Fail(OutOfMemory, "the picture is too large " + SizeText(image.width(), image.height()));

  if (facts.kind == ImageFileFacts::Kind::Bmp && facts.bitCount == 16 && facts.width == image.width() &&
      facts.height == image.height() && (facts.compression == 3 || facts.compression == 6) &&
      (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32))
    WidenMaskedChannels(&image, facts);

  bool indexGif = false;
  PixelFormat format = ChooseFormat(image, facts, &indexGif);
  if (format == PixelFormatUndefined) {
    image = image.convertToFormat(NearestKnownFormat(image));
    if (image.isNull()) return Fail(OutOfMemory, "not enough memory for the picture");
    format = ChooseFormat(image, facts, &indexGif);
    if (format == PixelFormatUndefined) return Fail(UnknownImageFormat, "the picture's pixel format is not one this program reads");
  }
  if (image.format() == QImage::Format_MonoLSB) {
    image = image.convertToFormat(QImage::Format_Mono);
    if (image.isNull()) return Fail(OutOfMemory, "not enough memory for the picture");
  }

  std::vector<std::uint8_t> gifIndices;
  ColorPalette gifPalette;
  try {
    if (indexGif && IndexGif(image, facts, &gifIndices, &gifPalette)) format = PixelFormat8bppIndexed;
    else indexGif = false;
  } catch (const std::bad_alloc&) {
    return Fail(OutOfMemory, "not enough memory for the picture");
  }

  std::unique_ptr<Bitmap> bitmap;
  if (platform::Status s = FromScan0(image.width(), image.height(), 0, format, nullptr, &bitmap); !s.ok())
    return platform::Error(s.code(), "not enough memory for the picture " + SizeText(image.width(), image.height()));
  if (indexGif) {
    bitmap->SetPalette(gifPalette);
    const std::size_t width = static_cast<std::size_t>(image.width());
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(bitmap->Row(y), gifIndices.data() + static_cast<std::size_t>(y) * width, width);
  } else {
    if (image.format() == QImage::Format_Grayscale8) bitmap->SetPalette(GrayPalette());
    else if (IsIndexedPixelFormat(format)) bitmap->SetPalette(PaletteOf(image.colorTable(), 1 << GetPixelFormatSize(format)));
    for (int y = 0; y < image.height(); ++y) CopyRow(image, y, format, bitmap->Row(y));
  }
  *out = std::move(bitmap);
  return platform::Ok();
}

platform::Result<std::unique_ptr<Bitmap>> Bitmap::FromFile(const std::string& path) {
  std::u16string wide;
  if (!NarrowPathToWide(path, &wide)) return Fail(InvalidParameter, "the file name is not valid UTF-8");
  std::unique_ptr<Bitmap> bitmap;
  TRY(FromFile(wide.c_str(), &bitmap));
  return bitmap;
}

}  // namespace imaging
