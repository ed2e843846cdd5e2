// Small helpers shared by the codec tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "platform/avi/avi_stream.h"
#include "platform/gdi/bitmap_info.h"
#include "support/fixtures.h"

namespace codectest {

inline avi::StreamHandle Handle(std::shared_ptr<MemoryStream> stream) { return avi::StreamHandle(std::move(stream)); }

// The pixels of a 24- or 32-bit packed DIB as top-down rows of blue, green, red, with nothing
// between rows: the layout in which the ffmpeg CLI writes bgr24.
inline std::string TopDownBgr(const gdi::BitmapInfoHeader* dib) {
  const int width = dib->biWidth, height = std::abs(dib->biHeight), bytes = dib->biBitCount / 8;
  const auto stride = static_cast<size_t>(gdi::DibStride(width, dib->biBitCount));
  const auto* rows = reinterpret_cast<const std::uint8_t*>(dib) + dib->biSize;
  std::string out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rows + (dib->biHeight < 0 ? y : height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) out.append(reinterpret_cast<const char*>(row + x * bytes), 3);
  }
  return out;
}

using testsupport::MaxDifference;
using testsupport::MeanDifference;

// A 24-bit picture as the frame compositor hands it over: rows DibStride(width, 24) apart,
// bottom row first. A colour gradient with fine texture that stays, and a square that moves
// with `frame`.
inline std::vector<std::uint8_t> TestPicture(int width, int height, int frame) {
  const auto stride = static_cast<size_t>(gdi::DibStride(width, 24));
  std::vector<std::uint8_t> rows(stride * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rows.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + 3 * x;
      const bool square = x >= 4 + 3 * frame && x < 20 + 3 * frame && y >= 8 && y < 24;
      p[0] = square ? 30 : static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = square ? 200 : static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
      p[2] = square ? 240 : static_cast<std::uint8_t>(((x / 4 + y / 4) % 2) * 60 + 90);
    }
  }
  return rows;
}

// Like TestPicture, with noise that changes every frame over the whole picture: nothing a
// compressor can skip or predict, so that it spends what its rate control allows.
inline std::vector<std::uint8_t> NoisyPicture(int width, int height, int frame) {
  std::vector<std::uint8_t> rows = TestPicture(width, height, frame);
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(frame + 1);
  for (auto& b : rows) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(std::clamp(static_cast<int>(b) + static_cast<int>(state >> 27) - 16, 0, 255));
  }
  return rows;
}

// A bottom-up 24-bit picture as top-down rows of width × 3 bytes (the ffmpeg CLI's bgr24).
inline std::string TopDownRows(const std::vector<std::uint8_t>& bottomUp, int width, int height) {
  const auto stride = static_cast<size_t>(gdi::DibStride(width, 24));
  std::string out;
  for (int y = height - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(bottomUp.data()) + static_cast<size_t>(y) * stride,
               static_cast<size_t>(width) * 3);
  return out;
}

// Success when two pictures are equal byte for byte; otherwise says how they differ.
inline testing::AssertionResult SamePicture(const std::string& actual, const std::string& expected) {
  if (actual.size() != expected.size())
    return testing::AssertionFailure() << "sizes differ: " << actual.size() << " bytes, expected " << expected.size();
  size_t first = 0;
  while (first < actual.size() && actual[first] == expected[first]) ++first;
  if (first == actual.size()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "first difference at byte " << first << ", largest difference "
                                     << MaxDifference(actual, expected);
}

}  // namespace codectest
