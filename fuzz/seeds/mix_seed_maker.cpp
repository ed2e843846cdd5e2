// Makes the seeds of the mix fuzzer that the ffmpeg CLI cannot make (fuzz/seeds/make_mix_seeds.sh
// runs it): tiny AVI files of layouts that no ffmpeg encoder writes, built byte by byte, and an
// OpenDML file with interleaved audio written by our own writer with its RIFF limit lowered.
//   usage: mix_seed_maker FOLDER
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/avi/avi_file.h"
#include "platform/avi/avi_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void U16(Bytes* b, std::uint32_t v) {
  b->push_back(static_cast<std::uint8_t>(v));
  b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void U32(Bytes* b, std::uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}
void Id(Bytes* b, const char* id) { b->insert(b->end(), id, id + 4); }
void Append(Bytes* b, const Bytes& more) { b->insert(b->end(), more.begin(), more.end()); }

Bytes Chunk(const char* id, const Bytes& data) {
  Bytes b;
  Id(&b, id);
  U32(&b, static_cast<std::uint32_t>(data.size()));
  Append(&b, data);
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes List(const char* type, const Bytes& content) {
  Bytes inner;
  Id(&inner, type);
  Append(&inner, content);
  return Chunk("LIST", inner);
}

Bytes BitmapHeader(int width, int height, int bits, std::uint32_t compression, const Bytes& table) {
  Bytes b;
  U32(&b, 40);
  U32(&b, static_cast<std::uint32_t>(width));
  U32(&b, static_cast<std::uint32_t>(height));
  U16(&b, 1);
  U16(&b, static_cast<std::uint32_t>(bits));
  U32(&b, compression);
  U32(&b, 0);  // biSizeImage
  U32(&b, 0);
  U32(&b, 0);
  U32(&b, static_cast<std::uint32_t>(table.size() / 4));  // biClrUsed
  U32(&b, 0);
  Append(&b, table);
  return b;
}

Bytes PcmFormat(std::uint32_t rate) {
  Bytes b;
  U16(&b, 1);  // PCM
  U16(&b, 1);  // mono
  U32(&b, rate);
  U32(&b, rate * 2);
  U16(&b, 2);   // block
  U16(&b, 16);  // bits
  U16(&b, 0);   // cbSize
  return b;
}

struct Stream {
  const char* type;  // "vids", "auds"
  std::uint32_t handler = 0, flags = 0, scale = 1, rate = 10, sampleSize = 0;
  Bytes format;
  std::uint32_t length = 0;
};

struct Sample {
  int stream;
  const char* id;  // "00db", "00dc", "00pc", "01wb"
  Bytes data;
  std::uint32_t flags;  // idx1 flags
};

// An AVI 1.0 file: hdrl with a strl per stream, movi with the samples in order, idx1.
Bytes Avi(int width, int height, std::vector<Stream> streams, const std::vector<Sample>& samples) {
  for (const Sample& s : samples)
    if (std::strcmp(s.id + 2, "pc") != 0)
      streams[static_cast<std::size_t>(s.stream)].length +=
          streams[static_cast<std::size_t>(s.stream)].sampleSize ? static_cast<std::uint32_t>(s.data.size()) /
                                                                      streams[static_cast<std::size_t>(s.stream)].sampleSize
                                                                : 1;
  Bytes avih;
  U32(&avih, 100000);  // 10 frames a second
  U32(&avih, 0);
  U32(&avih, 0);
  U32(&avih, 0x10);  // AVIF_HASINDEX
  U32(&avih, streams[0].length);
  U32(&avih, 0);
  U32(&avih, static_cast<std::uint32_t>(streams.size()));
  U32(&avih, 0);
  U32(&avih, static_cast<std::uint32_t>(width));
  U32(&avih, static_cast<std::uint32_t>(height));
  for (int i = 0; i < 4; ++i) U32(&avih, 0);
  Bytes hdrl = Chunk("avih", avih);
  for (const Stream& s : streams) {
    Bytes strh;
    Id(&strh, s.type);
    U32(&strh, s.handler);
    U32(&strh, s.flags);
    U32(&strh, 0);  // priority, language
    U32(&strh, 0);  // initial frames
    U32(&strh, s.scale);
    U32(&strh, s.rate);
    U32(&strh, 0);  // start
    U32(&strh, s.length);
    U32(&strh, 0);  // suggested buffer size
    U32(&strh, 0xFFFFFFFF);
    U32(&strh, s.sampleSize);
    U16(&strh, 0);
    U16(&strh, 0);
    U16(&strh, static_cast<std::uint32_t>(width));
    U16(&strh, static_cast<std::uint32_t>(height));
    Append(&hdrl, List("strl", [&] {
             Bytes strl = Chunk("strh", strh);
             Append(&strl, Chunk("strf", s.format));
             return strl;
           }()));
  }
  Bytes movi, idx1;
  for (const Sample& s : samples) {
    Id(&idx1, s.id);
    U32(&idx1, s.flags);
    U32(&idx1, static_cast<std::uint32_t>(4 + movi.size()));  // from the "movi" type
    U32(&idx1, static_cast<std::uint32_t>(s.data.size()));
    Append(&movi, Chunk(s.id, s.data));
  }
  Bytes body;
  Id(&body, "AVI ");
  Append(&body, List("hdrl", hdrl));
  Append(&body, List("movi", movi));
  Append(&body, Chunk("idx1", idx1));
  Bytes file;
  Id(&file, "RIFF");
  U32(&file, static_cast<std::uint32_t>(body.size()));
  Append(&file, body);
  return file;
}

Bytes Palette(int entries, int seed) {
  Bytes table;
  for (int i = 0; i < entries; ++i) {
    table.push_back(static_cast<std::uint8_t>(seed + 60 * i));       // blue
    table.push_back(static_cast<std::uint8_t>(255 - 17 * i));        // green
    table.push_back(static_cast<std::uint8_t>(seed * 3 + 31 * i));   // red
    table.push_back(0);
  }
  return table;
}

bool Save(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// 8 × 8 run-length pictures (BI_RLE8): a key frame of runs, a frame of deltas (skips, an
// absolute run), a palette change, then a frame that ends early (the rest keeps its pixels).
Bytes Rle8WithPaletteChange() {
  Bytes key;
  for (int y = 0; y < 8; ++y) {
    Append(&key, {4, static_cast<std::uint8_t>(y % 4), 4, static_cast<std::uint8_t>((y + 1) % 4)});
    Append(&key, {0, 0});  // end of line
  }
  Append(&key, {0, 1});  // end of picture
  const Bytes delta = {0, 2, 2, 3, 0, 3, 1, 2, 3, 0, 3, 3, 0, 2, 1, 2, 2, 1, 0, 1};
  Bytes change = {0, 2, 0, 0};  // entries 0 and 1
  Append(&change, {250, 10, 10, 0, 10, 250, 10, 0});
  const Bytes early = {5, 2, 0, 1};
  Stream video{"vids", 0, 0x10000 /* AVISF_VIDEO_PALCHANGES */, 1, 10, 0, BitmapHeader(8, 8, 8, 1, Palette(4, 7))};
  return Avi(8, 8, {video},
             {{0, "00dc", key, 0x10}, {0, "00dc", delta, 0}, {0, "00pc", change, 0x100}, {0, "00dc", early, 0},
              {0, "00dc", key, 0x10}});
}

// 8 × 8 BI_RLE4 pictures with runs of two alternating colours and an absolute run.
Bytes Rle4() {
  Bytes key;
  for (int y = 0; y < 8; ++y) {
    Append(&key, {8, static_cast<std::uint8_t>(0x12 + y)});
    Append(&key, {0, 0});
  }
  Append(&key, {0, 1});
  const Bytes absolute = {0, 4, 0x3C, 0x5A, 4, 0xF1, 0, 0, 0, 1};
  Stream video{"vids", 0, 0, 1, 10, 0, BitmapHeader(8, 8, 4, 2, Palette(16, 3))};
  return Avi(8, 8, {video}, {{0, "00dc", key, 0x10}, {0, "00dc", absolute, 0}, {0, "00dc", key, 0x10}});
}

// Uncompressed 1-bit and 4-bit pictures with their colour tables; the 4-bit one with PCM audio
// between its frames.
Bytes Raw1Bit() {
  Bytes frame;
  for (int y = 0; y < 8; ++y) Append(&frame, {static_cast<std::uint8_t>(0xA5 ^ (y * 0x11)), 0, 0, 0});
  Bytes other = frame;
  for (auto& b : other) b = static_cast<std::uint8_t>(~b);
  Stream video{"vids", 0, 0, 1, 10, 0, BitmapHeader(8, 8, 1, 0, Palette(2, 40))};
  return Avi(8, 8, {video}, {{0, "00db", frame, 0x10}, {0, "00db", other, 0x10}, {0, "00db", frame, 0x10}});
}

Bytes Raw4BitPcm() {
  Bytes frame;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) frame.push_back(static_cast<std::uint8_t>(((x + y) & 15) << 4 | ((x * 3 + y) & 15)));
  Bytes audio;
  for (int i = 0; i < 400; ++i) U16(&audio, static_cast<std::uint32_t>((i * 1237) & 0xFFFF));
  Stream video{"vids", 0, 0, 1, 10, 0, BitmapHeader(8, 8, 4, 0, Palette(16, 90))};
  Stream sound{"auds", 0, 0, 1, 4000, 2, PcmFormat(4000)};
  return Avi(8, 8, {video, sound},
             {{0, "00db", frame, 0x10}, {1, "01wb", audio, 0x10}, {0, "00db", frame, 0x10},
              {1, "01wb", Bytes(audio.begin(), audio.begin() + 300), 0x10}, {0, "00db", frame, 0x10}});
}

// 16 × 16 uncompressed frames in several RIFFs (the limit lowered to 14 KiB, past the first
// RIFF's header), with PCM audio planned before the frames and added after them, as a mix
// writes its output.
bool OpenDmlWithAudio(const std::string& path) {
  avi::AviWriter::SetMaxRiffBytesForTesting(14 * 1024);
  avi::StreamInfo video{};
  video.fccType = avi::streamtypeVIDEO;
  video.dwScale = 1;
  video.dwRate = 10;
  avi::StreamInfo audio{};
  audio.fccType = avi::streamtypeAUDIO;
  audio.dwScale = 1;
  audio.dwRate = 8000;
  audio.dwSampleSize = 2;
  const Bytes pcm = PcmFormat(8000);
  Bytes format = BitmapHeader(16, 16, 24, 0, {});
  constexpr int kFrames = 16, kChunkBytes = 1600;  // a chunk of audio a frame
  std::vector<avi::PlannedChunk> plan;
  for (int i = 0; i < kFrames; ++i) plan.push_back({i * kChunkBytes / 2, kChunkBytes});
  bool ok = true;
  {
    avi::FileHandle file;
    avi::StreamHandle stream;
    ok = avi::FileOpen(&file, path, avi::OF_WRITE | avi::OF_CREATE) == avi::AVIERR_OK &&
         file.CreateStream(&stream, video) == avi::AVIERR_OK &&
         stream->SetFormat(0, format.data(), static_cast<long>(format.size())) == avi::AVIERR_OK &&
         file.PlanStream(audio, plan) == avi::AVIERR_OK;
    for (int i = 0; ok && i < kFrames; ++i) {
      Bytes frame(16 * 16 * 3);
      for (std::size_t b = 0; b < frame.size(); ++b) frame[b] = static_cast<std::uint8_t>(b * 7 + i * 29);
      ok = stream->Write(i, 1, frame.data(), static_cast<long>(frame.size()), avi::AVIIF_KEYFRAME, nullptr, nullptr) ==
           avi::AVIERR_OK;
    }
    ok = stream.Release() == avi::AVIERR_OK && ok;
    ok = file.Release() == avi::AVIERR_OK && ok;
  }
  {
    avi::FileHandle file;
    avi::StreamHandle stream;
    ok = ok && avi::FileOpen(&file, path, avi::OF_WRITE) == avi::AVIERR_OK &&
         file.CreateStream(&stream, audio) == avi::AVIERR_OK &&
         stream->SetFormat(0, pcm.data(), static_cast<long>(pcm.size())) == avi::AVIERR_OK;
    for (int i = 0; ok && i < kFrames; ++i) {
      Bytes samples(kChunkBytes);
      for (std::size_t b = 0; b < samples.size(); ++b) samples[b] = static_cast<std::uint8_t>(b * 13 + i);
      ok = stream->Write(i * kChunkBytes / 2, kChunkBytes / 2, samples.data(), kChunkBytes, avi::AVIIF_KEYFRAME,
                         nullptr, nullptr) == avi::AVIERR_OK;
    }
    ok = stream.Release() == avi::AVIERR_OK && ok;
    ok = file.Release() == avi::AVIERR_OK && ok;
  }
  avi::AviWriter::SetMaxRiffBytesForTesting(0);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = Save(dir + "/rle8_palette_change.avi", Rle8WithPaletteChange()) && Save(dir + "/rle4.avi", Rle4()) &&
                  Save(dir + "/raw_1bit.avi", Raw1Bit()) && Save(dir + "/raw_4bit_pcm.avi", Raw4BitPcm()) &&
                  OpenDmlWithAudio(dir + "/opendml_planned_pcm.avi");
  if (!ok) std::fprintf(stderr, "%s: a seed could not be made\n", argv[0]);
  return ok ? 0 : 1;
}
