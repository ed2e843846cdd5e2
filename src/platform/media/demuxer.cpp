#include "platform/media/demuxer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/dict.h>
}

#include "platform/codec/ffmpeg_log.h"
#include "platform/media/file_io.h"
#include "platform/media/index_budget.h"
#include "platform/media/media_errors.h"

namespace media {

namespace {

// The demuxers a video file may need: the containers people record, edit and share videos in.
// Others (playlists, concatenation scripts, image sequences, raw streams) are not opened: they
// would read other files or addresses than the one named, or take any bytes for a video.
constexpr const char* kFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpegts,mpeg,mpegvideo,flv,asf,ogg,mxf,avi,dv,h264,hevc,m4v,"
    "nut,wtv,rm,ivf,yuv4mpegpipe";

}  // namespace

void InputCloser::operator()(AVFormatContext* c) const {
  AVIOContext* pb = c->pb;  // ours: the container does not close it
  avformat_close_input(&c);
  CloseFileIo(pb);
}

platform::Result<SourceFile> OpenSourceFile(const std::string& path) {
  std::unique_ptr<avi::LockedFile> file;
  TRY(avi::LockedFile::Open(path, avi::LockedFile::Access::kRead, &file), .As(MEDIA_E_OPEN));
  return SourceFile(std::move(file));
}

platform::Result<InputPtr> OpenInput(const SourceFile& file, std::string* warning) {
  codec::InstallLibraryLog();
  // Before the demuxer builds an index the file's tables make as large as they please.
  const IndexBudget budget = CheckIndexBudget(*file);
  if (budget.refusal) return *budget.refusal;
  if (warning) *warning = budget.warning;
  FileIoPtr pb = OpenFileIo(file->descriptor(), file, /*writable=*/false);
  AVFormatContext* raw = pb ? avformat_alloc_context() : nullptr;
  if (!raw) return platform::Error(MEDIA_E_MEMORY, "not enough memory to read the file");
  raw->pb = pb.get();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kFormats, 0);
  if (budget.ignoreEditLists) av_dict_set(&options, "ignore_editlist", "1", 0);
  int opened;
  std::string said;
  {
    codec::LogCapture capture;
    // The file's name goes with it, for the readers that know a container by its extension.
    opened = avformat_open_input(&raw, ("file:" + file->path()).c_str(), nullptr, &options);
    said = capture.Text();
  }
  av_dict_free(&options);
  // On a failure the container is gone, and its reader goes with `pb`.
  if (opened < 0)
    return platform::Error(MEDIA_E_NOT_VIDEO, "not a video file this program reads (" +
                                                  (said.empty() ? codec::AvErrorText(opened) : said) + ")");
  InputPtr input(raw);
  pb.release();  // the input's to close (InputCloser)
  {
    codec::LogCapture quiet;
    if (const int found = avformat_find_stream_info(input.get(), nullptr); found < 0)
      return platform::Error(MEDIA_E_DAMAGED, "the file's streams cannot be read: " + codec::AvErrorText(found));
  }
  return input;
}

int NthStream(const AVFormatContext& input, AVMediaType type, int n) {
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVStream* s = input.streams[i];
    if (s->codecpar->codec_type != type || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    if (n-- == 0) return static_cast<int>(i);
  }
  return -1;
}

JoinedTimes::JoinedTimes(const AVFormatContext& input, AVRational unit, std::int64_t start)
    : backIsJoint_(input.iformat && (input.iformat->flags & AVFMT_TS_DISCONT)),
      limit_(av_rescale_q(10, AVRational{1, 1}, unit)),
      start_(start) {}

std::int64_t JoinedTimes::FirstAt(std::int64_t t) const {
  return static_cast<__int128>(t) - start_ > limit_ ? start_ : t;
}

std::int64_t JoinedTimes::Follow(std::int64_t t, std::int64_t step) {
  // In a wide type: a hostile file's times may be anywhere in 64 bits.
  const __int128 moved = static_cast<__int128>(t) + offset_;
  std::int64_t at = static_cast<std::int64_t>(std::clamp<__int128>(moved, INT64_MIN / 2, INT64_MAX / 2));
  if (!started_) {
    at = FirstAt(at);
  } else if ((backIsJoint_ && at < last_) || static_cast<__int128>(at) > static_cast<__int128>(last_) + lastStep_ + limit_) {
    at = last_ + std::max<std::int64_t>(lastStep_, 1);
  }
  offset_ = static_cast<std::int64_t>(std::clamp<__int128>(static_cast<__int128>(at) - t, INT64_MIN / 2, INT64_MAX / 2));
  started_ = true;
  last_ = at;
  lastStep_ = std::clamp<std::int64_t>(step, 0, limit_);
  return at;
}

std::string ContainerName(const AVFormatContext& input) {
  const std::string name = input.iformat ? input.iformat->name : "";
  if (name.rfind("mov,mp4", 0) == 0) {
    const AVDictionaryEntry* brand = av_dict_get(input.metadata, "major_brand", nullptr, 0);
    if (brand && std::strncmp(brand->value, "qt", 2) == 0) return "MOV";
    return "MP4";
  }
  if (name.rfind("matroska", 0) == 0) {
    const AVDictionaryEntry* doctype = av_dict_get(input.metadata, "DOCTYPE", nullptr, AV_DICT_IGNORE_SUFFIX);
    return doctype && std::strcmp(doctype->value, "webm") == 0 ? "WebM" : "Matroska";
  }
  if (name == "mpegts") return "MPEG-TS";
  if (name == "mpeg") return "MPEG-PS";
  if (name == "asf") return "ASF";
  if (name == "flv") return "FLV";
  if (name == "ogg") return "Ogg";
  if (name == "mxf") return "MXF";
  if (name == "avi") return "AVI";
  return name;
}

}  // namespace media
