// libFuzzer target over the AVI writer, checked against a model: the input is a sequence of
// operations through the public avi API on a new file (create streams, set formats, write
// chunks of any size, empty ones and ones past the end included, with or without the key flag,
// plan a stream's chunks, copy and release file and stream handles in any order), then up to
// three additions of a stream to the completed file (FileOpen(OF_WRITE), filling the planned
// gaps or not). The RIFF limit is set small, so that files run over several RIFFs. A plain model
// records what each call should do and what was written; after the last release, our reader
// and FFmpeg's libavformat must read back exactly the model's streams.
//
// What the model expects of each call: a write out of order, a gap in a stream that is not
// video, a write to a stream without a format, or a chunk over the writer's largest one is
// refused with its code and changes nothing; any other write succeeds, unless the file has
// no room left in its super index (AVIERR_FILEWRITE, then nothing is recorded); a format is
// set before the first chunk (the same one again later is accepted, another refused); every
// release but the one that completes the file returns 0, and the completion succeeds.
//
// How each reader must read the model's streams:
// - Ours: the header's type, scale, rate, start and sample size, the format byte for byte; a
//   video stream (and an audio stream with dwSampleSize 0) has one sample per chunk, empty ones
//   included, each read back as written; a frame is a key frame when it was written with the
//   flag and holds data (a stream with no such frame has its first frame with data taken as
//   one, as the reader does for files that flag none); an audio stream with a sample size has
//   size / dwSampleSize samples per chunk (a partial sample at a chunk's end is not one), read
//   back chunk by chunk, chunks without a whole sample passed over.
// - FFmpeg: the same streams in the same order. Video: one packet per chunk that holds data,
//   with its bytes; libavformat returns no packet for an empty chunk (a dropped frame). Its key
//   flags come from the index for a codec it does not know (for raw frames, an intra-only
//   codec, it flags every packet): a frame written with the flag is a key frame; in a file of
//   one RIFF (idx1, which flags every chunk of other streams), when no entry at all is
//   flagged, each stream's first chunk with data is one too. Our reader takes a stream's first
//   frame with data when that stream flags none, whatever the other streams do: the two
//   differ there on purpose, and a file to which a stream was added stores the frame our
//   reader took for a key frame as one where it rewrites that stream's index (which one it
//   rewrites depends on the layout), so libavformat's flag on that frame is not checked
//   then. Audio: the bytes of every chunk, one after the other
//   (libavformat cuts audio with a sample size into packets of its own size, so only the
//   bytes are compared).
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "platform/avi/avi_file.h"
#include "platform/avi/avi_writer.h"

namespace {

using Bytes = std::string;

std::string g_path;
bool g_verbose = false;  // WRITER_FUZZ_VERBOSE=1: the model's streams and FFmpeg's packets (WRITER_FUZZ_KEEP=FILE: the file)

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

#define TRACE(...) \
  do {                                         \
    if (g_verbose) std::fprintf(stderr, __VA_ARGS__); \
  } while (0)

void CheckCode(const avi::Status& status, platform::HRESULT expected, const char* what) {
  if (status.code() != expected) {
    std::fprintf(stderr, "broken invariant: %s: code 0x%08x (%s), expected 0x%08x\n", what,
                 static_cast<unsigned>(status.code()), status.ok() ? "" : status.error().message().c_str(),
                 static_cast<unsigned>(expected));
    std::abort();
  }
}

// Bytes of a chunk, made from two numbers of the input rather than taken from it.
Bytes Pattern(std::uint8_t seed, std::size_t size) {
  Bytes b(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return b;
}

struct Chunk {
  Bytes bytes;
  bool key = false;
};

struct ModelStream {
  avi::StreamInfo info;
  Bytes format;  // empty: none set
  std::vector<Chunk> chunks;
  bool followsPlan = false;  // its chunks take the planned sizes while the input says so
  bool IsVideo() const { return info.fccType == avi::streamtypeVIDEO; }
  std::uint32_t SampleSize() const { return IsVideo() ? 0 : info.dwSampleSize; }
  std::int64_t Samples() const {
    if (SampleSize() == 0) return static_cast<std::int64_t>(chunks.size());
    std::int64_t n = 0;
    for (const Chunk& c : chunks) n += c.bytes.size() / SampleSize();
    return n;
  }
};

struct Model {
  std::vector<ModelStream> streams;
  // The last plan a new file took: an added stream may follow it, chunk by chunk.
  avi::StreamInfo planInfo;
  std::vector<std::uint32_t> planSizes;
  bool reopened = false;  // a stream was added to the completed file (or one was tried)
};

avi::StreamInfo MakeInfo(FuzzedDataProvider& in, bool video) {
  avi::StreamInfo info;
  info.fccType = video ? avi::streamtypeVIDEO : avi::streamtypeAUDIO;
  info.dwScale = in.ConsumeIntegralInRange<std::uint32_t>(1, 1001);
  info.dwRate = in.ConsumeIntegralInRange<std::uint32_t>(1, 48000);
  info.dwStart = in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
  if (!video) {
    static const std::uint32_t kSizes[] = {0, 1, 2, 4};
    info.dwSampleSize = kSizes[in.ConsumeIntegralInRange<int>(0, 3)];
  }
  info.dwQuality = 0xFFFFFFFF;
  return info;
}

void U16(Bytes* b, std::uint32_t v) {
  b->push_back(static_cast<char>(v));
  b->push_back(static_cast<char>(v >> 8));
}
void U32(Bytes* b, std::uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}

// Frames of a codec libavformat does not know (it then takes the key flags from the index), or
// PCM whose block is the stream's sample size (MP3's tag where there is none: one frame a chunk).
Bytes MakeFormat(FuzzedDataProvider& in, const avi::StreamInfo& info) {
  Bytes f;
  if (info.fccType == avi::streamtypeVIDEO) {
    const int width = in.ConsumeIntegralInRange<int>(1, 16), height = in.ConsumeIntegralInRange<int>(1, 16);
    U32(&f, 40);
    U32(&f, static_cast<std::uint32_t>(width));
    U32(&f, static_cast<std::uint32_t>(in.ConsumeBool() ? height : -height));
    U16(&f, 1);
    U16(&f, 24);
    f += "KLVN";  // no codec libavformat knows (see the rules at the top)
    U32(&f, static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4 * height));
    for (int i = 0; i < 4; ++i) U32(&f, 0);
    // Extradata of a few bytes, or (6) of 16000, more than the header's room left for it.
    const std::uint8_t seed = in.ConsumeIntegral<std::uint8_t>();
    const std::size_t extra = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    f += Pattern(seed, extra == 6 ? 16000 : extra);
  } else {
    const std::uint32_t block = info.dwSampleSize;
    const std::uint32_t channels = block == 4 ? 2 : 1, bits = block == 1 ? 8 : 16;
    U16(&f, block == 0 ? 0x55 : 1);
    U16(&f, channels);
    U32(&f, 8000);
    U32(&f, 8000 * (block == 0 ? 2 : block));
    U16(&f, block == 0 ? 1 : block);
    U16(&f, bits);
    U16(&f, 0);
  }
  return f;
}

// The live handles of the file being written, and which stream object each stream handle is.
struct Handles {
  std::vector<avi::FileHandle> files;
  struct Stream {
    avi::StreamHandle handle;
    int number;  // the file's stream
    int object;  // handles of one object are copies of each other
    bool readOnly;  // a stream the file had before this handle opened it
  };
  std::vector<Stream> streams;
  int nextObject = 0;

  // Files plus stream objects: the file is completed when this goes to 0.
  std::size_t Holders() const {
    std::set<int> objects;
    for (const Stream& s : streams) objects.insert(s.object);
    return files.size() + objects.size();
  }
  bool Empty() const { return files.empty() && streams.empty(); }
};

// Releases the handle `which` (files first, then streams) and checks what it returns.
void ReleaseOne(Handles* h, std::size_t which) {
  const std::size_t holders = h->Holders();
  avi::Status released;
  bool lastOfObject = true;
  if (which < h->files.size()) {
    released = h->files[which].Release();
    h->files.erase(h->files.begin() + static_cast<long>(which));
  } else {
    which -= h->files.size();
    const int object = h->streams[which].object;
    released = h->streams[which].handle.Release();
    h->streams.erase(h->streams.begin() + static_cast<long>(which));
    for (const auto& s : h->streams) lastOfObject = lastOfObject && s.object != object;
  }
  TRACE("release %s: 0x%08x\n", holders == 1 && lastOfObject ? "(the last)" : "", static_cast<unsigned>(released.code()));
  if (holders == 1 && lastOfObject)
    CheckCode(released, avi::AVIERR_OK, "the last release completes the file");
  else
    CheckCode(released, avi::AVIERR_OK, "a release that is not the last returns 0");
}

void ReleaseAll(FuzzedDataProvider& in, Handles* h) {
  while (!h->Empty()) {
    const std::size_t n = h->files.size() + h->streams.size();
    ReleaseOne(h, in.ConsumeIntegralInRange<std::size_t>(0, n - 1));
  }
}

enum Op : std::uint8_t { kCreate, kFormat, kWrite, kPlan, kCopy, kGetStream, kRelease, kStop, kOps };

// A write through handle `s` of chunk `size` at the stream's end plus `skip` (negative: before
// its end), as the model expects it to go.
void Write(FuzzedDataProvider& in, Model* model, Handles::Stream& s, std::uint32_t maxChunk) {
  ModelStream& m = model->streams[static_cast<std::size_t>(s.number)];
  const int skip = in.ConsumeIntegralInRange<int>(-1, 3) * (in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 1 : 0);
  std::size_t size = in.ConsumeIntegralInRange<std::size_t>(0, in.ConsumeBool() ? 64 : 3000);
  if (m.followsPlan && m.chunks.size() < model->planSizes.size() && in.ConsumeIntegralInRange<int>(0, 7) != 0)
    size = model->planSizes[m.chunks.size()];  // into the gap left for it
  // Around the largest chunk the writer takes, where the RIFF limit makes that small.
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0 && maxChunk <= 64 * 1024)
    size = maxChunk + in.ConsumeIntegralInRange<std::size_t>(0, 1);
  if (m.SampleSize() > 1 && in.ConsumeIntegralInRange<int>(0, 7) != 0) size -= size % m.SampleSize();
  const bool key = in.ConsumeBool();
  const Bytes data = Pattern(in.ConsumeIntegral<std::uint8_t>(), size);
  const long end = static_cast<long>(m.info.dwStart + m.Samples());
  const long start = end + skip;
  const long samples = m.SampleSize() ? static_cast<long>(size / m.SampleSize()) : 1;
  const avi::Status wrote = s.handle->Write(start, samples, data.data(), static_cast<long>(size),
                                            key ? avi::AVIIF_KEYFRAME : 0, nullptr, nullptr);
  TRACE("write stream %d at %ld: %zu bytes%s: 0x%08x\n", s.number, start, size, key ? " key" : "",
        static_cast<unsigned>(wrote.code()));
  if (s.readOnly) return CheckCode(wrote, avi::AVIERR_READONLY, "a stream the file had takes no chunk");
  if (m.format.empty()) return CheckCode(wrote, avi::AVIERR_BADFORMAT, "a write before the format is refused");
  if (skip < 0 || (skip > 0 && !m.IsVideo())) return CheckCode(wrote, avi::AVIERR_BADPARAM, "a write out of order is refused");
  if (size > maxChunk) return CheckCode(wrote, avi::AVIERR_BADSIZE, "a chunk over the largest is refused");
  if (!wrote.ok()) {
    // Only a file whose super index is full refuses a chunk; what was written stays.
    CheckCode(wrote, avi::AVIERR_FILEWRITE, "a write is refused only for want of room in the index");
    return;
  }
  for (int i = 0; i < skip; ++i) m.chunks.push_back({Bytes(), false});  // dropped frames
  m.chunks.push_back({data, key});
}

// One file of operations: a new file (adding == false) or an addition to the completed one.
void RunFile(FuzzedDataProvider& in, Model* model, bool adding) {
  Handles h;
  avi::FileHandle file;
  const unsigned mode = adding ? avi::OF_WRITE : avi::OF_WRITE | avi::OF_CREATE_NEW;
  CheckCode(avi::FileOpen(&file, g_path, mode), avi::AVIERR_OK, "the file opens for writing");
  TRACE("%s\n", adding ? "reopened to add a stream" : "created");
  model->reopened = model->reopened || adding;
  h.files.push_back(file);
  file.Release();
  const std::size_t firstNew = model->streams.size();
  bool started = false;  // a chunk was written (a new file's header is then laid out)
  const std::uint32_t maxChunk = avi::AviWriter::MaxChunkBytes();

  while (!h.Empty() && in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, kOps - 1)) {
      case kCreate: {
        if (h.files.empty()) break;
        const bool followsPlan = adding && !model->planSizes.empty() && in.ConsumeBool();
        const avi::StreamInfo info = followsPlan ? model->planInfo : MakeInfo(in, in.ConsumeBool());
        avi::StreamHandle stream;
        const avi::Status made = h.files[0].CreateStream(&stream, info);
        TRACE("create %s stream (scale %u rate %u start %u sample size %u)%s: 0x%08x\n",
              info.fccType == avi::streamtypeVIDEO ? "video" : "audio", info.dwScale, info.dwRate, info.dwStart,
              info.dwSampleSize, followsPlan ? " as planned" : "", static_cast<unsigned>(made.code()));
        if (model->streams.size() >= 100) {
          CheckCode(made, avi::AVIERR_UNSUPPORTED, "no more than 100 streams");
          break;
        }
        // Once the header is laid out, a stream must fit the room it has.
        if (!made.ok() && (started || adding)) {
          CheckCode(made, avi::AVIERR_UNSUPPORTED, "a stream that does not fit the header is refused");
          break;
        }
        CheckCode(made, avi::AVIERR_OK, "a stream is created");
        model->streams.push_back({info, Bytes(), {}, followsPlan});
        model->streams.back().info.dwLength = 0;
        h.streams.push_back({stream, static_cast<int>(model->streams.size() - 1), h.nextObject++, false});
        break;
      }
      case kFormat: {
        if (h.streams.empty()) break;
        Handles::Stream& s = h.streams[in.ConsumeIntegralInRange<std::size_t>(0, h.streams.size() - 1)];
        ModelStream& m = model->streams[static_cast<std::size_t>(s.number)];
        const Bytes format = in.ConsumeBool() && !m.format.empty() ? m.format : MakeFormat(in, m.info);
        const avi::Status set = s.handle->SetFormat(0, format.data(), static_cast<long>(format.size()));
        TRACE("format of stream %d, %zu bytes: 0x%08x\n", s.number, format.size(), static_cast<unsigned>(set.code()));
        if (s.readOnly) {
          CheckCode(set, avi::AVIERR_READONLY, "a stream the file had keeps its format");
        } else if (!m.chunks.empty()) {
          CheckCode(set, format == m.format ? avi::AVIERR_OK : avi::AVIERR_UNSUPPORTED,
                    "after the first chunk only the same format is taken");
        } else if (!set.ok() && (started || adding)) {
          CheckCode(set, avi::AVIERR_UNSUPPORTED, "a format that does not fit the header is refused");
        } else {
          CheckCode(set, avi::AVIERR_OK, "a format is set");
          m.format = format;
        }
        break;
      }
      case kWrite: {
        if (h.streams.empty()) break;
        Handles::Stream& s = h.streams[in.ConsumeIntegralInRange<std::size_t>(0, h.streams.size() - 1)];
        const std::size_t before = model->streams[static_cast<std::size_t>(s.number)].chunks.size();
        Write(in, model, s, maxChunk);
        started = started || model->streams[static_cast<std::size_t>(s.number)].chunks.size() > before;
        break;
      }
      case kPlan: {
        if (h.files.empty()) break;
        avi::StreamInfo info = MakeInfo(in, false);
        std::vector<avi::PlannedChunk> chunks(in.ConsumeIntegralInRange<std::size_t>(0, 40));
        std::int64_t at = 0;
        for (auto& c : chunks) {
          c.firstSample = at;
          c.bytes = in.ConsumeIntegralInRange<std::uint32_t>(0, 2000);
          const std::int64_t step = in.ConsumeIntegralInRange<std::int64_t>(0, 4000);
          at = step == 4000 ? at - 1 : at + step;  // 4000: a step back, which the writer refuses
        }
        const avi::Status plannedNow = h.files[0].PlanStream(info, chunks);
        TRACE("plan (scale %u rate %u start %u sample size %u):", info.dwScale, info.dwRate, info.dwStart,
              info.dwSampleSize);
        for (const auto& c : chunks) TRACE(" %lld:%u", static_cast<long long>(c.firstSample), c.bytes);
        TRACE(": 0x%08x\n", static_cast<unsigned>(plannedNow.code()));
        // The first chunk that is too large or out of order decides.
        platform::HRESULT refused = avi::AVIERR_OK;
        for (std::size_t i = 0; i < chunks.size() && refused == avi::AVIERR_OK; ++i) {
          if (chunks[i].bytes > maxChunk) refused = avi::AVIERR_BADSIZE;
          else if (chunks[i].firstSample < 0 || (i > 0 && chunks[i].firstSample < chunks[i - 1].firstSample))
            refused = avi::AVIERR_BADPARAM;
        }
        if (adding)
          CheckCode(plannedNow, avi::AVIERR_UNSUPPORTED, "only a new file takes a plan");
        else if (started)
          CheckCode(plannedNow, avi::AVIERR_UNSUPPORTED, "a plan comes before the first chunk");
        else
          CheckCode(plannedNow, refused, "a plan is taken, unless a chunk is too large or out of order");
        if (plannedNow.ok()) {
          model->planInfo = info;
          model->planSizes.clear();
          for (const auto& c : chunks) model->planSizes.push_back(c.bytes);
        }
        break;
      }
      case kCopy: {
        const std::size_t n = h.files.size() + h.streams.size();
        const std::size_t which = in.ConsumeIntegralInRange<std::size_t>(0, n - 1);
        if (which < h.files.size()) {
          h.files.push_back(h.files[which]);
        } else {
          Handles::Stream copy = h.streams[which - h.files.size()];
          h.streams.push_back(copy);
        }
        break;
      }
      case kGetStream: {
        if (h.files.empty()) break;
        const long index = in.ConsumeIntegralInRange<long>(0, static_cast<long>(model->streams.size()));
        avi::StreamHandle stream;
        const avi::Status got = h.files[0].GetStream(&stream, 0, index);
        if (index >= static_cast<long>(model->streams.size())) {
          CheckCode(got, avi::AVIERR_NODATA, "there is no stream past the last");
        } else {
          CheckCode(got, avi::AVIERR_OK, "every stream can be had");
          h.streams.push_back({stream, static_cast<int>(index), h.nextObject++, static_cast<std::size_t>(index) < firstNew});
        }
        break;
      }
      case kRelease: {
        const std::size_t n = h.files.size() + h.streams.size();
        ReleaseOne(&h, in.ConsumeIntegralInRange<std::size_t>(0, n - 1));
        break;
      }
      case kStop:
        ReleaseAll(in, &h);
        break;
    }
  }
  ReleaseAll(in, &h);
}

// What our reader gives back, compared with the model stream by stream.
void CheckOurReader(const Model& model) {
  avi::FileHandle file;
  const avi::Status opened = avi::FileOpen(&file, g_path, avi::OF_SHARE_DENY_WRITE);
  if (model.streams.empty()) return;  // a file without streams need not be one we read
  CheckCode(opened, avi::AVIERR_OK, "our reader opens the file");
  avi::FileInfo fileInfo;
  Check(file.Info(&fileInfo) == avi::AVIERR_OK && fileInfo.dwStreams == model.streams.size(), "as many streams");
  for (std::size_t n = 0; n < model.streams.size(); ++n) {
    const ModelStream& m = model.streams[n];
    avi::StreamHandle stream;
    Check(file.GetStream(&stream, 0, static_cast<long>(n)) == avi::AVIERR_OK, "each stream is there");
    avi::StreamInfo info;
    Check(stream->Info(&info) == avi::AVIERR_OK, "its header reads");
    Check(info.fccType == m.info.fccType && info.dwScale == m.info.dwScale && info.dwRate == m.info.dwRate &&
              info.dwStart == m.info.dwStart && info.dwSampleSize == m.info.dwSampleSize,
          "the header is the one created");
    Check(stream->Start() == static_cast<long>(m.info.dwStart), "the stream starts where it was created");
    Check(stream->Length() == m.Samples(), "the stream has the samples written");
    Check(info.dwLength == m.Samples(), "the header counts them");
    long size = 0;
    if (m.format.empty()) {
      Check(stream->ReadFormat(stream->Start(), nullptr, &size) == avi::AVIERR_NODATA, "no format where none was set");
    } else {
      Bytes format(m.format.size() + 1, '\0');
      size = static_cast<long>(format.size());
      Check(stream->ReadFormat(stream->Start(), format.data(), &size) == avi::AVIERR_OK &&
                Bytes(format.data(), static_cast<std::size_t>(size)) == m.format,
            "the format is the one set");
    }
    const long start = stream->Start();
    if (m.SampleSize() == 0) {
      // One sample a chunk; the key frames as the reader takes them.
      long firstWithData = -1;
      bool anyKey = false;
      for (std::size_t i = 0; i < m.chunks.size(); ++i) {
        if (!m.chunks[i].bytes.empty() && firstWithData < 0) firstWithData = static_cast<long>(i);
        anyKey = anyKey || (m.chunks[i].key && !m.chunks[i].bytes.empty());
      }
      for (std::size_t i = 0; i < m.chunks.size(); ++i) {
        const long s = start + static_cast<long>(i);
        long bytes = -1, samples = -1;
        Check(stream->Read(s, 1, nullptr, 0, &bytes, &samples) == avi::AVIERR_OK &&
                  bytes == static_cast<long>(m.chunks[i].bytes.size()) && samples == 1,
              "each chunk is one sample of its size");
        Bytes data(m.chunks[i].bytes.size(), '\0');
        Check(stream->Read(s, 1, data.data(), bytes, nullptr, nullptr) == avi::AVIERR_OK && data == m.chunks[i].bytes,
              "each chunk reads back as written");
        if (m.IsVideo()) {
          const bool key = !m.chunks[i].bytes.empty() &&
                           (m.chunks[i].key || (!anyKey && static_cast<long>(i) == firstWithData));
          Check((stream->PreviousKeyFrame(s) == s) == key, "key frames are those written");
        }
      }
    } else {
      // Chunk by chunk, as a copy walks them.
      std::size_t next = 0;
      for (long p = start; p < start + stream->Length();) {
        while (next < m.chunks.size() && m.chunks[next].bytes.size() < m.SampleSize()) ++next;
        Check(next < m.chunks.size(), "no more samples than written");
        const std::size_t whole = m.chunks[next].bytes.size() / m.SampleSize() * m.SampleSize();
        long bytes = 0, samples = 0;
        Check(stream->Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) == avi::AVIERR_OK &&
                  bytes == static_cast<long>(whole) && samples == static_cast<long>(whole / m.SampleSize()),
              "a convenient read gives the chunk's whole samples");
        Bytes data(whole, '\0');
        Check(stream->Read(p, samples, data.data(), bytes, nullptr, nullptr) == avi::AVIERR_OK &&
                  data == m.chunks[next].bytes.substr(0, whole),
              "the audio reads back as written");
        p += samples;
        ++next;
      }
    }
  }
}

// Whether the file goes on in a RIFF AVIX after its first RIFF.
bool FileHoldsAvix() {
  std::FILE* f = std::fopen(g_path.c_str(), "rb");
  if (!f) return false;
  std::uint8_t h[12];
  bool found = false;
  std::uint64_t at = 0;
  // The RIFFs follow each other: a walk over their headers.
  while (!found && std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(h, 1, 12, f) == 12 &&
         std::memcmp(h, "RIFF", 4) == 0) {
    found = at > 0 && std::memcmp(h + 8, "AVIX", 4) == 0;
    const std::uint32_t size = h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::uint32_t>(h[7]) << 24;
    at += 8 + size + (size & 1);
  }
  std::fclose(f);
  return found;
}

// What libavformat reads, compared with the model (see the rules at the top).
void CheckFfmpeg(const Model& model) {
  if (model.streams.empty()) return;
  AVFormatContext* context = nullptr;
  Check(avformat_open_input(&context, g_path.c_str(), av_find_input_format("avi"), nullptr) >= 0, "FFmpeg opens the file");
  Check(avformat_find_stream_info(context, nullptr) >= 0, "FFmpeg reads the streams' facts");
  Check(context->nb_streams == model.streams.size(), "FFmpeg sees every stream");
  struct Packet {
    Bytes bytes;
    bool key;
  };
  std::vector<std::vector<Packet>> packets(model.streams.size());
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    packets[static_cast<std::size_t>(packet->stream_index)].push_back(
        {Bytes(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size)),
         (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);

  // Which index libavformat goes by: the OpenDML one when the file has more than one RIFF, idx1
  // otherwise; idx1 flags the chunks of other streams than video as key frames, and where it
  // flags none at all, libavformat takes each stream's first chunk with data for one.
  const bool openDml = FileHoldsAvix();
  bool idx1FlagsAKey = false;
  for (const ModelStream& m : model.streams)
    for (const Chunk& c : m.chunks) idx1FlagsAKey = idx1FlagsAKey || c.key || !m.IsVideo();
  for (std::size_t n = 0; n < model.streams.size(); ++n) {
    const ModelStream& m = model.streams[n];
    if (g_verbose) {  // for a person looking at one input: the model's chunks and FFmpeg's packets
      if (n == 0) std::fprintf(stderr, "%s\n", openDml ? "OpenDML" : "one RIFF");
      std::fprintf(stderr, "stream %zu (%s, sample size %u): written", n, m.IsVideo() ? "video" : "audio",
                   m.info.dwSampleSize);
      for (const Chunk& c : m.chunks) std::fprintf(stderr, " %zu%s", c.bytes.size(), c.key ? "k" : "");
      std::fprintf(stderr, "\n  FFmpeg:");
      for (const Packet& p : packets[n]) std::fprintf(stderr, " %zu%s", p.bytes.size(), p.key ? "k" : "");
      std::fprintf(stderr, "\n");
    }
    if (m.IsVideo()) {
      long firstWithData = -1;
      bool flagsAKey = false;
      for (std::size_t i = 0; i < m.chunks.size(); ++i) {
        if (!m.chunks[i].bytes.empty() && firstWithData < 0) firstWithData = static_cast<long>(i);
        flagsAKey = flagsAKey || (m.chunks[i].key && !m.chunks[i].bytes.empty());
      }
      std::size_t p = 0;
      for (std::size_t i = 0; i < m.chunks.size(); ++i) {
        if (m.chunks[i].bytes.empty()) continue;
        Check(p < packets[n].size(), "FFmpeg reads every frame with data");
        Check(packets[n][p].bytes == m.chunks[i].bytes, "FFmpeg reads each frame as written");
        const bool key = m.chunks[i].key || (!openDml && !idx1FlagsAKey && static_cast<long>(i) == firstWithData);
        const bool either = model.reopened && !flagsAKey && static_cast<long>(i) == firstWithData;
        Check(packets[n][p].key == key || either, "FFmpeg's key frames are those written");
        ++p;
      }
      Check(p == packets[n].size(), "FFmpeg reads no more frames than written");
    } else {
      Bytes expected, got;
      for (const Chunk& c : m.chunks) expected += c.bytes;
      for (const Packet& p : packets[n]) got += p.bytes;
      Check(got == expected, "FFmpeg reads the audio as written");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_verbose = std::getenv("WRITER_FUZZ_VERBOSE") != nullptr;
  av_log_set_level(g_verbose ? AV_LOG_INFO : AV_LOG_QUIET);
  struct stat st{};
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
  g_path = base + "/kelvane-writer-fuzz-" + std::to_string(getpid()) + ".avi";
  std::atexit([] {
    unlink(g_path.c_str());
    avi::AviWriter::SetMaxRiffBytesForTesting(0);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // 0: the real limit (1 GiB); otherwise a few KiB, below the first RIFF's header even.
  const int kib = in.ConsumeIntegralInRange<int>(0, 48);
  TRACE("RIFF limit %d KiB\n", kib);
  avi::AviWriter::SetMaxRiffBytesForTesting(static_cast<std::uint64_t>(kib) * 1024);
  unlink(g_path.c_str());

  Model model;
  RunFile(in, &model, false);
  for (int addition = 0; addition < 3 && in.remaining_bytes() > 0 && !model.streams.empty(); ++addition)
    RunFile(in, &model, true);

  if (const char* keep = std::getenv("WRITER_FUZZ_KEEP")) {  // a copy of the file, for a person to look at
    const std::string copy = std::string("cp '") + g_path + "' '" + keep + "'";
    if (std::system(copy.c_str()) != 0) std::fprintf(stderr, "cannot keep the file\n");
  }
  CheckOurReader(model);
  CheckFfmpeg(model);
  unlink(g_path.c_str());
  return 0;
}
