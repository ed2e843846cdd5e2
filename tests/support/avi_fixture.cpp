/*
 * Builds AVI files from in-memory stream descriptions, passing header, format and chunk bytes to
 * the writer without checking that they agree.
 */
#include "avi_fixture.h"

#include <gtest/gtest.h>

#include "platform/avi/avi_file.h"
#include "platform/gdi/bitmap_info.h"

namespace testsupport {

AviStream RawVideoStream(int width, int height, std::uint32_t rate, std::vector<std::string> frames) {
  AviStream stream;
  stream.header.fccType = avi::streamtypeVIDEO;
  stream.header.dwScale = 1;
  // With a scale of 1, the rate is directly frames per second.
  stream.header.dwRate = rate;
  const gdi::BitmapInfoHeader header = gdi::MakeHeader(width, height, 24);
  stream.format.assign(reinterpret_cast<const char*>(&header), sizeof header);
  stream.chunks = std::move(frames);
  return stream;
}

// Returns void because gtest's ASSERT macros need it; a failure leaves only this function, so the
// caller carries on.
void WriteAvi(const std::string& path, const std::vector<AviStream>& streams) {
  avi::FileHandle file;
  ASSERT_EQ(avi::FileOpen(&file, path, avi::OF_WRITE | avi::OF_CREATE), avi::AVIERR_OK) << path;
  for (const AviStream& s : streams) {
    avi::StreamHandle stream;
    ASSERT_EQ(file.CreateStream(&stream, s.header), avi::AVIERR_OK);
    if (!s.format.empty()) {
      ASSERT_EQ(stream->SetFormat(0, s.format.data(), static_cast<long>(s.format.size())), avi::AVIERR_OK);
    }
    const long sampleBytes = s.header.dwSampleSize > 0 ? static_cast<long>(s.header.dwSampleSize) : 0;
    long at = static_cast<long>(s.header.dwStart);
    for (const std::string& chunk : s.chunks) {
      const long bytes = static_cast<long>(chunk.size());
      // With 4-byte samples, a 10-byte chunk counts as 2, the remainder being dropped; a sample
      // size of 0 makes any chunk one sample.
      const long samples = sampleBytes > 0 ? bytes / sampleBytes : 1;
      ASSERT_EQ(stream->Write(at, samples, chunk.data(), bytes, avi::AVIIF_KEYFRAME, nullptr, nullptr), avi::AVIERR_OK)
          << "chunk at " << at;
      at += samples;
    }
    // Released explicitly so that the result can be checked, and before the file itself is
    // released.
    ASSERT_EQ(stream.Release(), avi::AVIERR_OK);
  }
  ASSERT_EQ(file.Release(), avi::AVIERR_OK);
}

}  // namespace testsupport
