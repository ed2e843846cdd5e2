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

// The largest difference of any byte between two equally long pictures (256 when the sizes differ).
inline int MaxDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    most = std::max(most, std::abs(static_cast<int>(static_cast<std::uint8_t>(a[i])) -
                                   static_cast<int>(static_cast<std::uint8_t>(b[i]))));
  return most;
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
