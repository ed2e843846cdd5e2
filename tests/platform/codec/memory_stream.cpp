#include "memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/bitmap_info.h"
#include "support/temp_dir.h"

namespace codectest {

MemoryStream::~MemoryStream() {
  if (destroyed) *destroyed = true;
}

avi::HRESULT MemoryStream::Info(avi::StreamInfo* out) const {
  *out = info;
  out->dwStart = static_cast<std::uint32_t>(start);
  out->dwLength = static_cast<std::uint32_t>(samples.size());
  return avi::AVIERR_OK;
}

avi::HRESULT MemoryStream::ReadFormat(long, void* buffer, long* size) const {
  if (format.empty()) return avi::AVIERR_NODATA;
  if (!buffer) {
    *size = static_cast<long>(format.size());
    return avi::AVIERR_OK;
  }
  long n = std::min<long>(*size, static_cast<long>(format.size()));
  std::memcpy(buffer, format.data(), static_cast<size_t>(n));
  *size = n;
  return avi::AVIERR_OK;
}

avi::HRESULT MemoryStream::Read(long first, long count, void* buffer, long bufferBytes, long* bytesRead,
                                long* samplesRead) {
  const long index = first - start;
  if (index < 0 || index >= static_cast<long>(samples.size()) || (count != 1 && count != avi::AVISTREAMREAD_CONVENIENT))
    return avi::AVIERR_BADPARAM;
  if (failReadsFrom >= 0 && first >= failReadsFrom) return avi::AVIERR_FILEREAD;
  const auto& bytes = samples[static_cast<size_t>(index)].bytes;
  if (buffer) {
    if (bufferBytes < static_cast<long>(bytes.size())) return avi::AVIERR_BUFFERTOOSMALL;
    std::memcpy(buffer, bytes.data(), bytes.size());
    ++dataReads;
  }
  if (bytesRead) *bytesRead = static_cast<long>(bytes.size());
  if (samplesRead) *samplesRead = 1;
  return avi::AVIERR_OK;
}

avi::HRESULT MemoryStream::SetFormat(long, const void* buffer, long size) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  format.assign(p, p + size);
  return avi::AVIERR_OK;
}

avi::HRESULT MemoryStream::Write(long first, long count, const void* buffer, long bytes, std::uint32_t flags,
                                 long* samplesWritten, long* bytesWritten) {
  if (failWritesFrom >= 0 && first >= failWritesFrom) return avi::AVIERR_FILEWRITE;
  const long index = first - start;
  if (index < static_cast<long>(samples.size())) return avi::AVIERR_BADPARAM;  // in order only
  samples.resize(static_cast<size_t>(index));                                   // dropped frames for a gap
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  samples.push_back(Sample{std::vector<std::uint8_t>(p, p + bytes), (flags & avi::AVIIF_KEYFRAME) != 0});
  if (samplesWritten) *samplesWritten = count;
  if (bytesWritten) *bytesWritten = bytes;
  return avi::AVIERR_OK;
}

long MemoryStream::PreviousKeyFrame(long position) const {
  for (long i = std::min<long>(position - start, static_cast<long>(samples.size()) - 1); i >= 0; --i)
    if (samples[static_cast<size_t>(i)].key) return i + start;
  return -1;
}

avi::HRESULT MemoryStream::Finish() {
  ++finishCalls;
  return avi::AVIERR_OK;
}

std::string MemoryStream::AllBytes() const {
  std::string all;
  for (const auto& s : samples) all.append(s.bytes.begin(), s.bytes.end());
  return all;
}

namespace {

std::uint32_t U32(const std::string& b, size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::uint16_t U16(const std::string& b, size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

struct Walk {
  const std::string& file;
  std::shared_ptr<MemoryStream> stream;
  int streamCount = 0;
  int videoIndex = -1;
  std::string chunkA, chunkB;  // "00dc" / "00db" for the video stream

  void List(size_t from, size_t to) {
    size_t at = from;
    while (at + 8 <= to) {
      std::string id = file.substr(at, 4);
      std::uint32_t size = U32(file, at + 4);
      size_t body = at + 8;
      if (body + size > file.size()) return;
      if (id == "LIST") {
        std::string type = file.substr(body, 4);
        if (type == "strl") ++streamCount;
        List(body + 4, body + size);
      } else if (id == "strh" && videoIndex < 0 && file.substr(body, 4) == "vids") {
        videoIndex = streamCount - 1;
        char name[5] = {static_cast<char>('0' + videoIndex / 10), static_cast<char>('0' + videoIndex % 10), 'd', 'c', 0};
        chunkA = name;
        name[3] = 'b';
        chunkB = name;
        avi::StreamInfo& i = stream->info;
        i.fccType = U32(file, body);
        i.fccHandler = U32(file, body + 4);
        i.dwFlags = U32(file, body + 8);
        i.wPriority = U16(file, body + 12);
        i.wLanguage = U16(file, body + 14);
        i.dwInitialFrames = U32(file, body + 16);
        i.dwScale = U32(file, body + 20);
        i.dwRate = U32(file, body + 24);
        i.dwStart = U32(file, body + 28);
        i.dwSuggestedBufferSize = U32(file, body + 36);
        i.dwQuality = U32(file, body + 40);
        i.dwSampleSize = U32(file, body + 44);
        stream->start = static_cast<long>(i.dwStart);
      } else if (id == "strf" && videoIndex == streamCount - 1 && stream->format.empty()) {
        stream->format.assign(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(body + size));
      } else if (videoIndex >= 0 && (id == chunkA || id == chunkB)) {
        stream->samples.push_back(MemoryStream::Sample{
            std::vector<std::uint8_t>(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(body + size)),
            false});
      } else if (id == "idx1") {
        size_t n = 0;
        for (size_t e = body; e + 16 <= body + size; e += 16) {
          std::string ck = file.substr(e, 4);
          if (ck != chunkA && ck != chunkB) continue;
          if (n < stream->samples.size()) stream->samples[n].key = (U32(file, e + 4) & avi::AVIIF_KEYFRAME) != 0;
          ++n;
        }
      }
      at = body + size + (size & 1);
    }
  }
};

}  // namespace

namespace {

void Put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void Put16(std::string& out, std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void PutChunk(std::string& out, const char* id, const std::string& body) {
  out.append(id, 4);
  Put32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  if (body.size() & 1) out += '\0';
}
std::string List(const char* type, const std::string& body) { return std::string(type, 4) + body; }

}  // namespace

void WriteAviFile(const std::string& path, const MemoryStream& video) {
  const avi::StreamInfo& i = video.info;
  gdi::BitmapInfoHeader h{};
  std::memcpy(&h, video.format.data(), std::min<size_t>(sizeof h, video.format.size()));
  std::uint32_t largest = 0;
  for (const auto& s : video.samples) largest = std::max<std::uint32_t>(largest, static_cast<std::uint32_t>(s.bytes.size()));
  const auto count = static_cast<std::uint32_t>(video.samples.size());

  std::string avih;
  Put32(avih, i.dwRate ? static_cast<std::uint32_t>(1000000.0 * i.dwScale / i.dwRate) : 0);
  Put32(avih, 0);
  Put32(avih, 0);
  Put32(avih, 0x10);  // AVIF_HASINDEX
  Put32(avih, count);
  Put32(avih, 0);
  Put32(avih, 1);
  Put32(avih, largest);
  Put32(avih, static_cast<std::uint32_t>(h.biWidth));
  Put32(avih, static_cast<std::uint32_t>(std::abs(h.biHeight)));
  for (int k = 0; k < 4; ++k) Put32(avih, 0);

  std::string strh;
  Put32(strh, avi::streamtypeVIDEO);
  Put32(strh, i.fccHandler);
  Put32(strh, i.dwFlags);
  Put16(strh, i.wPriority);
  Put16(strh, i.wLanguage);
  Put32(strh, i.dwInitialFrames);
  Put32(strh, i.dwScale);
  Put32(strh, i.dwRate);
  Put32(strh, static_cast<std::uint32_t>(video.start));
  Put32(strh, count);
  Put32(strh, largest);
  Put32(strh, i.dwQuality);
  Put32(strh, 0);
  Put16(strh, 0);
  Put16(strh, 0);
  Put16(strh, static_cast<std::uint16_t>(h.biWidth));
  Put16(strh, static_cast<std::uint16_t>(std::abs(h.biHeight)));

  std::string strl = List("strl", "");
  PutChunk(strl, "strh", strh);
  PutChunk(strl, "strf", std::string(video.format.begin(), video.format.end()));
  std::string hdrl = List("hdrl", "");
  PutChunk(hdrl, "avih", avih);
  PutChunk(hdrl, "LIST", strl);

  std::string movi = List("movi", "");
  std::string idx1;
  for (const auto& s : video.samples) {
    idx1 += "00dc";
    Put32(idx1, s.key ? avi::AVIIF_KEYFRAME : 0);
    Put32(idx1, static_cast<std::uint32_t>(movi.size()));  // from the 'movi' type
    Put32(idx1, static_cast<std::uint32_t>(s.bytes.size()));
    PutChunk(movi, "00dc", std::string(s.bytes.begin(), s.bytes.end()));
  }

  std::string riff = List("AVI ", "");
  PutChunk(riff, "LIST", hdrl);
  PutChunk(riff, "LIST", movi);
  PutChunk(riff, "idx1", idx1);
  std::string file;
  PutChunk(file, "RIFF", riff);
  testsupport::WriteFile(path, file);
}

std::shared_ptr<MemoryStream> LoadVideoStream(const std::string& path) {
  const std::string file = testsupport::ReadFile(path);
  auto stream = std::make_shared<MemoryStream>();
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "AVI ") != 0) {
    ADD_FAILURE() << path << " is not an AVI file";
    return stream;
  }
  Walk walk{file, stream, 0, -1, "", ""};
  walk.List(12, file.size());
  EXPECT_GE(walk.videoIndex, 0) << path << " has no video stream";
  return stream;
}

}  // namespace codectest
