/*
 * Makes, probes, reads and rewrites AVI files for the tests. Expected values come from two sides:
 * ffprobe and ffmpeg run on a file and their output is parsed, or AviBuild::Bytes lays a file out
 * byte by byte with the little-endian helpers, so that its index, padding and lists can be varied.
 * The readers share one pattern: a Read or ReadFormat with a null buffer asks for the size, and a
 * second call fetches the data. The functions that copy streams set the format before the first
 * write and release the streams before the file that holds them.
 */
#include "avi_test_util.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace avitest {

// The source runs at 10 frames a second and "-t 1" stops it after one second, so a clip has ten
// frames of 64x48. The codec arguments follow "-t 1" in the order given.
std::string TestClip(const std::vector<std::string>& codecArgs, bool tone) {
  testsupport::Clip clip{{"testsrc=size=64x48:rate=10"}, {"-t", "1"}};
  if (tone) clip.lavfi.push_back(testsupport::kTone440);
  clip.args.insert(clip.args.end(), codecArgs.begin(), codecArgs.end());
  return testsupport::MakeClip(clip);
}

// Returns an empty string when the space suffices, otherwise a sentence that says what is lacking.
// The need is shown in whole GiB, rounded down, and the free space in MiB.
std::string NoRoomFor(std::uint64_t bytes, const std::string& dir) {
  // Zeroed, so that a failed statvfs counts as no free space.
  struct statvfs fs {};
  EXPECT_EQ(statvfs(dir.c_str(), &fs), 0) << dir;
  // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize; the cast
  // keeps the product in 64 bits.
  const std::uint64_t freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (freeBytes >= bytes) return "";
  return "needs " + std::to_string(bytes >> 30) + " GiB free in " + dir + ", has " + std::to_string(freeBytes >> 20) + " MiB";
}

// With a scale of 1 the rate is simply frames per second.
avi::StreamInfo VideoHeader(std::uint32_t rate) {
  avi::StreamInfo header;
  header.fccType = avi::streamtypeVIDEO;
  header.dwScale = 1;
  header.dwRate = rate;
  return header;
}

// With a scale of 1 the rate is samples per second; 16-bit mono at 22050 Hz passes 22050 and 2.
avi::StreamInfo AudioHeader(std::uint32_t rate, std::uint32_t sampleSize) {
  avi::StreamInfo header;
  header.fccType = avi::streamtypeAUDIO;
  header.dwScale = 1;
  header.dwRate = rate;
  header.dwSampleSize = sampleSize;
  return header;
}

using namespace avi;

// Stops at the first step that fails and returns its code, so *stream is dereferenced only after
// CreateStream has succeeded. On success both handles stay open and the stream has its 24-bit
// uncompressed format, ready for frames.
Status CreateVideoFile(const std::string& path, const StreamInfo& header, std::int32_t width, std::int32_t height,
                        FileHandle* file, StreamHandle* stream) {
  Status hr = FileOpen(file, path, OF_WRITE | OF_CREATE);
  if (hr == AVIERR_OK) hr = file->CreateStream(stream, header);
  if (hr != AVIERR_OK) return hr;
  const std::string format = BitmapInfoHeader(width, height, 24, "");
  return (*stream)->SetFormat(0, format.data(), static_cast<long>(format.size()));
}

// A missing key gives an empty string, which GetLong turns into -1.
std::string ProbedStream::Get(const std::string& key) const {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

long ProbedStream::GetLong(const std::string& key) const {
  std::string v = Get(key);
  if (v.empty()) return -1;
  // Base 0 takes the notation from the prefix, as ffprobe mixes both: "0x0001" reads as 1 and "64"
  // as 64. Text that is not a number makes stol throw.
  return std::stol(v, nullptr, 0);
}

namespace {

// ffprobe's -show_data hex dump ("00000000: f407 0700 ...  ascii"), with its line feeds escaped.
std::string DecodeHexDump(const std::string& escaped) {
  std::string out;
  std::size_t pos = 0;
  // Each row is found by the ": " after its offset; the hex digits run to the double space before
  // the ASCII column.
  while ((pos = escaped.find(": ", pos)) != std::string::npos) {
    pos += 2;
    std::size_t end = escaped.find("  ", pos);
    // The line feeds are escaped, so the row ends at a backslash and an "n", not at a real line
    // break.
    if (end == std::string::npos) end = escaped.find("\\n", pos);
    if (end == std::string::npos) end = escaped.size();
    std::string hex;
    for (std::size_t i = pos; i < end; ++i)
      if (std::isxdigit(static_cast<unsigned char>(escaped[i]))) hex += escaped[i];
    // Digits are taken in pairs once the spaces between groups are gone: "f407 0700" becomes the
    // four bytes F4 07 07 00.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    pos = end;
  }
  return out;
}

}  // namespace

// The flat format prints one key=value line per field, and -count_packets makes ffprobe fill in
// nb_read_packets. The result is indexed by ffprobe's stream number.
std::vector<ProbedStream> ProbeStreams(const std::string& path) {
  auto r = testsupport::RunOk({"ffprobe", "-v", "error", "-count_packets", "-show_data", "-show_streams", "-of",
                               "flat", path});
  std::vector<ProbedStream> streams;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // streams.stream.0.codec_tag="0x0001"
    const std::string prefix = "streams.stream.";
    if (line.rfind(prefix, 0) != 0) continue;
    // The first dot after the prefix ends the stream number, and the rest up to "=" is the key,
    // which may hold dots itself. The sample line above gives index 0, key codec_tag and, without
    // its quotes, the value 0x0001.
    std::size_t dot = line.find('.', prefix.size());
    std::size_t eq = line.find('=', dot);
    if (dot == std::string::npos || eq == std::string::npos) continue;
    std::size_t index = std::stoul(line.substr(prefix.size(), dot - prefix.size()));
    if (streams.size() <= index) streams.resize(index + 1);
    std::string key = line.substr(dot + 1, eq - dot - 1);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (key == "extradata")
      streams[index].extradata = DecodeHexDump(value);
    else
      streams[index].fields[key] = value;
  }
  return streams;
}

// Each line holds the stream, size and flags: "0,1234,K__" is a key packet of 1234 bytes in stream
// 0. Lines with fewer than two commas are skipped.
std::vector<ProbedPacket> ProbePackets(const std::string& path, int stream) {
  auto r = testsupport::RunOk({"ffprobe", "-v", "error", "-select_streams", std::to_string(stream), "-show_entries",
                               "packet=stream_index,size,flags", "-of", "csv=p=0", path});
  std::vector<ProbedPacket> packets;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    ProbedPacket p;
    std::size_t a = line.find(','), b = line.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    p.stream = std::stoi(line.substr(0, a));
    p.size = std::stol(line.substr(a + 1, b - a - 1));
    p.key = line.substr(b + 1).find('K') != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

// The data muxer writes packet payloads one after another with no framing, so the result compares
// directly with joined chunk data. The map is an ffmpeg stream specifier such as "0:v:0".
std::string StreamPayload(const std::string& path, const std::string& map) {
  testsupport::TempDir dir;
  testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", map, "-c", "copy", "-f", "data",
                      dir.File("payload.bin")});
  return testsupport::ReadFile(dir.File("payload.bin"));
}

// Reads one sample at a time, so a dropped frame shows up as an empty string and indexes in the
// result match sample positions counted from Start().
Samples ReadEverySample(const StreamHandle& stream) {
  Samples out;
  long start = stream->Start(), end = start + stream->Length();
  for (long s = start; s < end; ++s) {
    long bytes = -1, samples = -1;
    EXPECT_EQ(stream->Read(s, 1, nullptr, 0, &bytes, &samples), AVIERR_OK) << "sample " << s;
    // bytes starts at -1; without the clamp a failed size query would ask for a huge string.
    std::string data(static_cast<std::size_t>(std::max(bytes, 0L)), '\0');
    EXPECT_EQ(stream->Read(s, 1, data.data(), bytes, &bytes, &samples), AVIERR_OK) << "sample " << s;
    EXPECT_EQ(samples, 1);
    out.data.push_back(data);
    // A sample is a key frame exactly when the search backwards from it stops at itself.
    out.key.push_back(stream->PreviousKeyFrame(s) == s);
  }
  return out;
}

// Lets the stream choose how much to return at each position, then steps on by the samples it
// reported. With the audio of SmallTwoStreamBuild the positions are 0, 20, 41 and so on, and
// chunkSamples, if given, receives 20, 21, 22...
std::string ReadByConvenientChunks(const StreamHandle& stream, std::vector<long>* chunkSamples) {
  std::string out;
  long p = stream->Start(), end = stream->Start() + stream->Length();
  while (p < end) {
    long bytes = 0, samples = 0;
    Status hr = stream->Read(p, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
    EXPECT_EQ(hr, AVIERR_OK) << "at " << p;
    // A count of zero would leave p in place and loop forever.
    if (hr != AVIERR_OK || samples <= 0) break;
    std::string chunk(static_cast<std::size_t>(bytes), '\0');
    EXPECT_EQ(stream->Read(p, samples, chunk.data(), bytes, nullptr, nullptr), AVIERR_OK);
    out += chunk;
    if (chunkSamples) chunkSamples->push_back(samples);
    p += samples;
  }
  return out;
}

std::string Joined(const std::vector<std::string>& parts, bool skipEmpty) {
  std::string out;
  for (const auto& p : parts)
    if (!skipEmpty || !p.empty()) out += p;
  return out;
}

// Returns the first error met but keeps reading after it, so that a damaged file still goes
// through the later streams. A GetStream failure merely ends the streams of that type, and a
// failed format size query is not counted as an error. Video bytes are appended to what
// *videoBytes already holds.
Status ExerciseEveryReadPath(const std::string& path, std::string* videoBytes) {
  FileHandle file;
  Status first = FileOpen(&file, path, OF_SHARE_DENY_WRITE);
  if (first != AVIERR_OK) return first;
  auto note = [&](Status hr) {
    if (first == AVIERR_OK) first = hr;
  };
  FileInfo info;
  note(file.Info(&info));
  for (FourCC type : {FourCC{0}, streamtypeVIDEO, streamtypeAUDIO}) {
    for (long n = 0;; ++n) {
      StreamHandle stream;
      if (file.GetStream(&stream, type, n) != AVIERR_OK) break;
      StreamInfo si;
      note(stream->Info(&si));
      long size = 0;
      if (stream->ReadFormat(stream->Start(), nullptr, &size) == AVIERR_OK) {
        std::string format(static_cast<std::size_t>(size), '\0');
        note(stream->ReadFormat(stream->Start(), format.data(), &size));
      }
      long start = stream->Start(), end = start + stream->Length();
      for (long p = start; p < end;) {
        long bytes = 0, samples = 0;
        Status hr = stream->Read(p, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
        stream->PreviousKeyFrame(p);
        if (hr != AVIERR_OK) {
          note(hr);
          break;  // the chunk's extent is unknown, and so is where the next one starts
        }
        std::string data(static_cast<std::size_t>(bytes), '\0');
        hr = stream->Read(p, samples, data.data(), bytes, nullptr, nullptr);
        note(hr);
        // The type test keeps bytes read in the pass with type 0 out of the result.
        if (hr == AVIERR_OK && videoBytes && type == streamtypeVIDEO && n == 0) *videoBytes += data;
        // Moves on by at least one sample, so the loop ends even if a successful query reports
        // none.
        p += std::max(samples, 1L);
      }
    }
  }
  return first;
}

// Copies the first stream of each listed type into a new file, interleaved by time. Formats are
// set for the whole list before the first chunk is written.
Status Remux(const std::string& source, const std::string& output, const std::vector<FourCC>& types) {
  FileHandle in, out;
  TRY(FileOpen(&in, source, OF_SHARE_DENY_WRITE));
  TRY(FileOpen(&out, output, OF_WRITE | OF_CREATE));
  struct Copy {
    StreamHandle from, to;
    StreamInfo info;
    long at = 0, end = 0;
    // Seconds since the stream's start, which makes streams with different rates comparable: frame
    // 3 at scale 1, rate 10 and sample 6615 at scale 1, rate 22050 both lie at 0.3.
    double Time() const { return static_cast<double>(at - from->Start()) * info.dwScale / info.dwRate; }
  };
  std::vector<Copy> copies(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    Copy& c = copies[i];
    TRY(in.GetStream(&c.from, types[i], 0));
    TRY(c.from->Info(&c.info));
    TRY(out.CreateStream(&c.to, c.info));
    long size = 0;
    TRY(c.from->ReadFormat(c.from->Start(), nullptr, &size));
    std::string format(static_cast<std::size_t>(size), '\0');
    TRY(c.from->ReadFormat(c.from->Start(), format.data(), &size));
    TRY(c.to->SetFormat(0, format.data(), size));
    c.at = c.from->Start();
    c.end = c.at + c.from->Length();
  }
  // The chunk that starts first goes next; of two at one time, the stream named first.
  for (;;) {
    Copy* next = nullptr;
    for (Copy& c : copies)
      if (c.at < c.end && (!next || c.Time() < next->Time())) next = &c;
    if (!next) break;
    const bool video = next->info.fccType == streamtypeVIDEO;
    long bytes = 0, samples = 0;
    // Video goes frame by frame because each write carries one key flag; audio goes in the chunks
    // the source offers.
    TRY(next->from->Read(next->at, video ? 1 : AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples));
    if (samples <= 0) return AVIERR_BADSIZE;
    std::string chunk(static_cast<std::size_t>(bytes), '\0');
    TRY(next->from->Read(next->at, samples, chunk.data(), bytes, nullptr, nullptr));
    const bool key = !video || next->from->PreviousKeyFrame(next->at) == next->at;
    TRY(next->to->Write(next->at, samples, chunk.data(), bytes, key ? AVIIF_KEYFRAME : 0, nullptr, nullptr));
    next->at += samples;
  }
  // Streams are released before the file, and the codes of both are passed on, so an error that
  // surfaces only on finishing reaches the caller.
  for (Copy& c : copies) TRY(c.to.Release());
  return out.Release();
}

testsupport::AviStream StreamOf(const std::string& path, FourCC type) {
  testsupport::AviStream out;
  FileHandle file;
  StreamHandle stream;
  EXPECT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK) << path;
  EXPECT_EQ(file.GetStream(&stream, type, 0), AVIERR_OK) << path;
  // The expectations above do not stop the function, so a stream that could not be opened must be
  // caught before it is used.
  if (!stream) return out;
  EXPECT_EQ(stream->Info(&out.header), AVIERR_OK);
  long size = 0;
  EXPECT_EQ(stream->ReadFormat(stream->Start(), nullptr, &size), AVIERR_OK);
  out.format.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(stream->ReadFormat(stream->Start(), out.format.data(), &size), AVIERR_OK);
  for (long p = stream->Start(); p < stream->Start() + stream->Length();) {
    long bytes = 0, samples = 0;
    const bool video = type == streamtypeVIDEO;
    // Video gives one entry per frame. A failed query or a count of zero ends the loop, and the
    // chunks gathered so far are returned.
    if (stream->Read(p, video ? 1 : AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != AVIERR_OK ||
        samples <= 0)
      break;
    std::string chunk(static_cast<std::size_t>(bytes), '\0');
    EXPECT_EQ(stream->Read(p, samples, chunk.data(), bytes, nullptr, nullptr), AVIERR_OK);
    out.chunks.push_back(chunk);
    p += samples;
  }
  return out;
}

// Adds a copy of the source's first stream of this type to an existing output, which is opened
// without OF_CREATE.
Status AddStream(const std::string& source, const std::string& output, FourCC type, long maxChunks) {
  FileHandle in, out;
  TRY(FileOpen(&in, source, OF_SHARE_DENY_WRITE));
  StreamHandle from, to;
  TRY(in.GetStream(&from, type, 0));
  TRY(FileOpen(&out, output, OF_WRITE));
  StreamInfo header;
  TRY(from->Info(&header));
  TRY(out.CreateStream(&to, header));
  const long start = from->Start(), end = start + from->Length();
  long formatSize = 0;
  TRY(from->ReadFormat(start, nullptr, &formatSize));
  std::string format(static_cast<std::size_t>(formatSize), '\0');
  TRY(from->ReadFormat(start, format.data(), &formatSize));
  TRY(to->SetFormat(0, format.data(), formatSize));
  std::string buffer;
  Status query = AVIERR_OK;
  // Testing for inequality makes a negative maxChunks mean no limit, while 0 copies the header and
  // format alone.
  for (long p = start, copied = 0; p < end && copied != maxChunks; ++copied) {
    long bytes = 0, samples = 0;
    // A failed size query ends the copy; what was copied stays.
    if ((query = from->Read(p, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples)) != AVIERR_OK) break;
    // The buffer only grows and may be longer than the current chunk, so bytes, not its size, is
    // what gets passed on.
    if (static_cast<std::size_t>(bytes) > buffer.size()) buffer.resize(static_cast<std::size_t>(bytes));
    from->Read(p, samples, buffer.data(), bytes, nullptr, nullptr);
    to->Write(p, samples, buffer.data(), bytes, AVIIF_KEYFRAME, nullptr, nullptr);
    p += samples;
  }
  to.Release();
  const Status released = out.Release();
  // The query's error takes precedence over the result of closing the file.
  return query != AVIERR_OK ? query : released;
}

// Lowers the largest size a file may be written to, for the whole process, until the object is
// destroyed. The signal is ignored before the limit drops, so there is no moment when a write
// could kill the process.
FileSizeLimit::FileSizeLimit(rlim_t limit) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  previous_ = signal(SIGXFSZ, SIG_IGN);  // a failed write instead of a killed process
  rlimit lowered = saved_;
  // Only the soft limit changes; with the hard limit untouched, the destructor can raise it again
  // without privileges.
  lowered.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &lowered);
}

// Undoes the constructor in reverse: the limit goes back up before SIGXFSZ gets its old handler.
FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  signal(SIGXFSZ, previous_);
}

// Least significant byte first, as RIFF stores numbers: 40 becomes 28 00 00 00 in hex.
std::string U32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string U16(std::uint16_t v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v);
  s[1] = static_cast<char>(v >> 8);
  return s;
}

// The inverse of U32, from the highest byte down: 10 27 00 00 in hex gives 10000. Four bytes must
// exist from at on.
std::uint32_t LoadU32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Without the cast, bytes from 0x80 up could be sign-extended and overwrite the higher bits.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Overwrites in place; with four bytes present from at on, the length and later offsets stay the
// same.
void StoreU32(std::string* b, std::size_t at, std::uint32_t v) { b->replace(at, 4, U32(v)); }

std::string Chunk(const std::string& id, const std::string& data, bool pad) {
  // The size field leaves out the header and the pad byte: five bytes of data store the size 5 and
  // take 14 bytes padded, 13 unpadded.
  std::string out = id + U32(static_cast<std::uint32_t>(data.size())) + data;
  if (pad && (data.size() & 1)) out += '\0';
  return out;
}

std::string List(const std::string& type, const std::string& content, const std::string& id) {
  // The size includes the four bytes of the list type, so an empty list stores 4 and takes 12
  // bytes.
  return id + U32(static_cast<std::uint32_t>(content.size() + 4)) + type + content;
}

// Gives exactly 40 bytes, provided a compression code has four characters; an empty one stores 0,
// for uncompressed. A negative height keeps its bit pattern.
std::string BitmapInfoHeader(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                             const std::string& compression) {
  std::string b = U32(40) + U32(static_cast<std::uint32_t>(width)) + U32(static_cast<std::uint32_t>(height)) +
                  U16(1) + U16(bitCount) + (compression.empty() ? U32(0) : compression);
  b += U32(0) + U32(0) + U32(0) + U32(0) + U32(0);
  return b;
}

std::string PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // Bytes per sample frame: one channel of 16 bits gives 2, and at 22050 Hz a byte rate of 44100.
  // The format is 16 bytes, with no extra-size field.
  std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  return U16(1) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

// Builds the header list first, then movi while noting where each chunk lands, and then idx1 from
// those notes, because absolute offsets depend on the size of the header list.
std::string AviBuild::Bytes() const {
  // The 64 by 48 here is fixed and does not follow the streams' formats, and the frame count stays
  // 0.
  std::string hdrl = Chunk("avih", U32(100000) + U32(0) + U32(0) + U32(0x10) + U32(0) + U32(0) +
                                       U32(static_cast<std::uint32_t>(streams.size())) + U32(0) + U32(64) +
                                       U32(48) + std::string(16, '\0'));
  for (const auto& s : streams) {
    // The length field is 0 whatever the chunks hold. Type and handler must have four characters
    // each, or the later fields shift.
    std::string strh = s.type + s.handler + U32(0) + U16(0) + U16(0) + U32(0) + U32(s.scale) + U32(s.rate) +
                       U32(0) + U32(0) + U32(0) + U32(0xFFFFFFFF) + U32(s.sampleSize) + std::string(8, '\0');
    hdrl += List("strl", Chunk("strh", strh) + Chunk("strf", s.format));
  }
  std::string head = List("hdrl", hdrl);

  // Chunk ids and where each chunk lies inside movi, for idx1.
  struct Placed {
    std::string id;
    std::size_t at;  // from the start of movi's payload
    const BuiltChunk* chunk;  // nullptr: a 'rec ' list, which idx1 lists too
  };
  std::vector<Placed> placed;
  std::string movi;
  // No increment here: a 'rec ' list consumes several chunks at once and moves i to the first one
  // after it.
  for (std::size_t i = 0; i < chunks.size();) {
    const BuiltChunk& c = chunks[i];
    if (c.rec != 0) {
      // A 'rec ' list of the chunks that share the number.
      std::string rec;
      std::size_t listAt = movi.size();
      placed.push_back({"LIST", listAt, nullptr});
      std::size_t j = i;
      // Only neighbours are grouped; the same number further on starts a new list. Stray bytes and
      // JUNK are not written inside these lists.
      for (; j < chunks.size() && chunks[j].rec == c.rec; ++j) {
        std::string id = chunks[j].id.empty()
                             ? std::string(1, char('0' + chunks[j].stream / 10)) +
                                   char('0' + chunks[j].stream % 10) +
                                   (streams[chunks[j].stream].type == "auds" ? "wb" : "dc")
                             : chunks[j].id;
        // The 12 bytes are "LIST", the size and "rec ", which come before the first chunk in the
        // list.
        placed.push_back({id, listAt + 12 + rec.size(), &chunks[j]});
        rec += Chunk(id, chunks[j].data, padOddChunks);
      }
      movi += List("rec ", rec);
      i = j;
      continue;
    }
    movi += c.strayBefore;
    if (c.junkBefore) movi += Chunk("JUNK", std::string(10, '\0'));
    // The default id is the stream number in two digits and the kind: "00dc" for video in stream
    // 0, "01wb" for audio in stream 1.
    std::string id = c.id.empty() ? std::string(1, char('0' + c.stream / 10)) + char('0' + c.stream % 10) +
                                        (streams[c.stream].type == "auds" ? "wb" : "dc")
                                  : c.id;
    // Noted after stray bytes and JUNK have been added, so the index points at the chunk's own id.
    placed.push_back({id, movi.size(), &c});
    movi += Chunk(id, c.data, padOddChunks);
    ++i;
  }
  std::string moviList = List("movi", movi);
  // 12 bytes of "RIFF", size and "AVI ", then the header list, then 8 bytes of "LIST" and size.
  std::size_t moviFourCC = 12 + head.size() + 8;  // where "movi" lies in the file
  std::string idx1;
  for (const auto& p : placed) {
    // Positions in movi start after its four-character type, hence the 4. In SmallTwoStreamBuild
    // the first frame gets offset 4 and the audio chunk after it 108: 4 plus an 8-byte header and
    // 96 bytes of data.
    std::uint32_t offset = static_cast<std::uint32_t>(p.at + 4);  // relative to "movi"
    if (index == Index::kAbsolute) offset = static_cast<std::uint32_t>(moviFourCC + offset);
    if (p.chunk == nullptr)
      idx1 += "rec " + U32(0x01) + U32(offset) + U32(0);
    else
      idx1 += p.id + U32(p.chunk->key ? 0x10 : 0) + U32(offset) + U32(static_cast<std::uint32_t>(p.chunk->data.size()));
  }
  std::string body = "AVI " + head + moviList + (index == Index::kNone ? "" : Chunk("idx1", idx1));
  return "RIFF" + U32(static_cast<std::uint32_t>(body.size())) + body;
}

// The data of one stream in file order, to compare with what is read back. Palette changes are
// left out because they are not frames; a chunk with another explicit id counts.
std::vector<std::string> AviBuild::Payloads(int stream) const {
  std::vector<std::string> out;
  for (const auto& c : chunks)
    if (c.stream == stream && (c.id.empty() || c.id.substr(2) != "pc")) out.push_back(c.data);
  return out;
}

// The base that layouts are derived from: six 8x4 frames alternating with six audio chunks. Tests
// rely on its exact sizes, order and fill letters.
AviBuild SmallTwoStreamBuild() {
  AviBuild b;
  BuiltStream video;
  video.format = BitmapInfoHeader(8, 4, 24, "");
  BuiltStream audio;
  audio.type = "auds";
  audio.handler = std::string(4, '\0');
  audio.scale = 1;
  audio.rate = 22050;
  audio.sampleSize = 2;
  audio.format = PcmFormat(1, 22050, 16);
  b.streams = {video, audio};
  for (int f = 0; f < 6; ++f) {
    BuiltChunk v;
    v.stream = 0;
    // 8 pixels of 3 bytes make rows of 24, already a multiple of four, and 4 rows make 96. The
    // letter tells the frames apart.
    v.data = std::string(96, static_cast<char>('A' + f));
    // Frames 0 and 3 are key frames.
    v.key = f % 3 == 0;
    b.chunks.push_back(v);
    BuiltChunk a;
    a.stream = 1;
    // From 40 to 50 bytes, or 20 to 25 samples of 2 bytes, 135 in total. The differing lengths
    // expose a reader that assumes equal chunks.
    a.data = std::string(40 + 2 * f, static_cast<char>('a' + f));
    b.chunks.push_back(a);
  }
  return b;
}

}  // namespace avitest
