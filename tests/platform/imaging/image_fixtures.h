// Small test pictures of every kind of file the image decoder tells apart, made once per build
// tree with the ffmpeg CLI (ImageMagick for the one kind ffmpeg cannot write), and ffmpeg's own
// decoding of them: the independent account of what their pixels are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace imagetest {

// 13 × 7: an odd width, so that rows of every depth need padding. Colours from testsrc2; the
// pictures with alpha have 0 in the top-left pixel, 255 all down column 1 and other values
// elsewhere.
inline constexpr int kWidth = 13;
inline constexpr int kHeight = 7;

enum class Kind {
  RgbaPng, RgbPng, GrayAlphaPng, Gray8Png, Gray16Png, Rgb48Png, Rgba64Png, MonoPng, PalettePng,
  Bmp24, Bmp16, Bmp16Masks565, Bmp32, Bmp8, Bmp4, Bmp1, Gif, Jpeg, RgbTiff, RgbaTiff, RgbaWebp,
  RgbaTga, PngIco, ProgressiveJpeg, RestartJpeg,
};

// The file of that kind (made on first use).
std::string Image(Kind kind);

// A picture of `width` × `height` with alpha, for blends: testsrc2 colours; columns 0 to 19
// transparent, 20 to 39 opaque, the rest with alpha varying over 0..255.
std::string RgbaPicture(int width, int height);

// The palette pictures' palette (0xAARRGGBB; the alphas include 0 and partial values) and the
// index of each pixel, top row first.
const std::vector<std::uint32_t>& PaletteColors();
std::vector<std::uint8_t> PaletteIndices();

// ffmpeg's decoding of `path` as raw pixels of `pixFmt` ("bgra", "bgr24", "gray16le",
// "bgr48le", "bgra64le"), top row first, rows without padding.
// The file at `path` through the image decoder (the imaging services started); its result in
// `status` when given.
std::unique_ptr<imaging::Bitmap> Decode(const std::string& path, platform::Status* status = nullptr);

std::string FfmpegPixels(const std::string& path, const std::string& pixFmt);

// The bytes of a file.
std::string FileBytes(const std::string& path);

}  // namespace imagetest
