// Helpers of the AVI tests: what ffprobe/ffmpeg see in a file, what our reader sees, files our
// writer copies, and hand-made AVI files for layouts that no writer at hand produces.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/avi/avi_file.h"
#include "support/avi_fixture.h"

namespace avitest {

// ---- Sources made by ffmpeg ----

// One second of ffmpeg's test pattern, 64 × 48 at 10 fps, with a 440 Hz tone when `tone`; then
// `codecArgs` (codecs, formats). The clip most reading and writing tests start from.
std::string TestClip(const std::vector<std::string>& codecArgs, bool tone = true);

// ---- The independent view: ffprobe and ffmpeg ----

struct ProbedStream {
  std::map<std::string, std::string> fields;  // ffprobe's stream entries
  std::string extradata;                      // decoded from -show_data
  std::string Get(const std::string& key) const;
  long GetLong(const std::string& key) const;
};
std::vector<ProbedStream> ProbeStreams(const std::string& path);

struct ProbedPacket {
  int stream = 0;
  long size = 0;
  bool key = false;
};
std::vector<ProbedPacket> ProbePackets(const std::string& path, int stream);

// The packets of one stream ("0:v:0") as ffmpeg demuxes them, back to back.
std::string StreamPayload(const std::string& path, const std::string& map);

// ---- Our view ----

struct Samples {
  std::vector<std::string> data;  // one per sample (video) or per chunk-sized read
  std::vector<bool> key;          // PreviousKeyFrame(s) == s
};
// Every sample of a stream read by position, each after a size query, as a decoder reads them.
Samples ReadEverySample(const avi::StreamHandle& stream);
// The audio copier's loop: convenient-chunk size queries, then reads, start to end.
std::string ReadByConvenientChunks(const avi::StreamHandle& stream, std::vector<long>* chunkSamples = nullptr);
std::string Joined(const std::vector<std::string>& parts, bool skipEmpty = true);

// Opens, reads every header, format and sample; returns the first failure (0 when all went
// well). Used on damaged files, where only the absence of crashes and hangs is certain.
avi::Status ExerciseEveryReadPath(const std::string& path, std::string* videoBytes = nullptr);

// ---- Writing with our writer ----

// The header of a new stream: video at `rate` frames a second, or audio of `sampleSize`-byte
// samples at `rate` a second; the rest left to the writer.
avi::StreamInfo VideoHeader(std::uint32_t rate);
avi::StreamInfo AudioHeader(std::uint32_t rate, std::uint32_t sampleSize);

// Creates `path` with one stream of uncompressed 24-bit width × height frames from `header`, its
// format set, both left open for writing; the first failing step's result, or AVIERR_OK.
avi::Status CreateVideoFile(const std::string& path, const avi::StreamInfo& header, std::int32_t width,
                             std::int32_t height, avi::FileHandle* file, avi::StreamHandle* stream);

// A new `output` holding the first stream of each of `types` of `source`: headers, formats and
// chunks copied unchanged (frames with their key flags) at their sample positions, interleaved
// by time as a muxer would. Returns the first failing step's result, else the output's release.
avi::Status Remux(const std::string& source, const std::string& output,
                  const std::vector<avi::FourCC>& types = {avi::streamtypeVIDEO, avi::streamtypeAUDIO});

// The first stream of `type` of `path` as our reader gives it (header, format, chunks by
// convenient-chunk queries), to be written again with testsupport::WriteAvi.
testsupport::AviStream StreamOf(const std::string& path, avi::FourCC type);

// The first stream of `type` of `source` added to the completed file `output`, opened for
// writing (a second reader of the source is fine): its header and format unchanged, then chunk
// by chunk as convenient-chunk queries give them, at the same sample positions, `maxChunks` at
// most (-1: all). A failed query ends the copy and is the result; else the output's release.
avi::Status AddStream(const std::string& source, const std::string& output, avi::FourCC type, long maxChunks = -1);

// Why a test that needs `bytes` free in the file system of `dir` cannot run there, or "" when it
// can.
std::string NoRoomFor(std::uint64_t bytes, const std::string& dir);

// Within its scope, writes fail as on a full disk once a file would pass `limit` bytes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// ---- Hand-made files ----

std::string U32(std::uint32_t v);
std::string U16(std::uint16_t v);
std::string Chunk(const std::string& id, const std::string& data, bool pad = true);
std::string List(const std::string& type, const std::string& content, const std::string& id = "LIST");
std::string BitmapInfoHeader(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                             const std::string& compression);
std::string PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
std::uint32_t LoadU32(const std::string& bytes, std::size_t at);
void StoreU32(std::string* bytes, std::size_t at, std::uint32_t v);

struct BuiltStream {
  std::string type = "vids";
  std::string handler = "DIB ";
  std::uint32_t scale = 1, rate = 10, sampleSize = 0;
  std::string format;
};

struct BuiltChunk {
  int stream = 0;
  std::string data;
  bool key = true;
  int rec = 0;              // consecutive chunks with the same non-zero number share a 'rec ' list
  std::string strayBefore;  // bytes that are no chunk, just before this one
  bool junkBefore = false;  // a JUNK chunk just before this one
  std::string id;           // instead of "00dc"/"01wb"
};

struct AviBuild {
  enum class Index { kNone, kRelative, kAbsolute };
  std::vector<BuiltStream> streams;
  std::vector<BuiltChunk> chunks;
  bool padOddChunks = true;
  Index index = Index::kRelative;

  std::string Bytes() const;
  // The payloads of one stream's chunks, in order.
  std::vector<std::string> Payloads(int stream) const;
};

// A 64×48 BI_RGB video stream (and a 22050 Hz mono PCM stream) with a few chunks each.
AviBuild SmallTwoStreamBuild();

}  // namespace avitest
