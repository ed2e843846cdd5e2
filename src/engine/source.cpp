#include "engine/source.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/mix_errors.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/file_kind.h"
#include "platform/avi/locked_file.h"
#include "platform/media/media_audio_stream.h"
#include "platform/media/media_errors.h"

namespace engine {

namespace {

using platform::Error;

// An AVI file, read by the AVI services through the open file.
class AviSource : public Source {
 public:
  explicit AviSource(std::shared_ptr<avi::LockedFile> file) : Source(file), locked_(std::move(file)) {}

  platform::Status Open(int videoStream) {
    TRY(avi::FileOpen(&file_, locked_), .As(MIX_E_SOURCE_OPEN));
    if (file_.GetStream(&video_, avi::streamtypeVIDEO, videoStream) != avi::AVIERR_OK || !video_)
      return Error(MIX_E_NO_VIDEO, videoStream == 0 ? "the file has no video stream"
                                                    : "the file has no video stream " + std::to_string(videoStream));
    input_ = TRY(OpenAviVideo(video_));
    return platform::Ok();
  }

  VideoInput& Video() override { return *input_; }
  int AudioStreams() const override {
    int n = 0;
    for (avi::StreamHandle audio; file_.GetStream(&audio, avi::streamtypeAUDIO, n) == avi::AVIERR_OK && audio;) ++n;
    return n;
  }
  platform::Result<avi::StreamHandle> AudioStream(int n) override {
    avi::StreamHandle audio;
    if (file_.GetStream(&audio, avi::streamtypeAUDIO, n) != avi::AVIERR_OK) return avi::StreamHandle();
    return audio;
  }
  // Its audio streams are an AVI file's own.
  platform::Status AviHoldsAudio(int) override { return platform::Ok(); }

 private:
  std::shared_ptr<avi::LockedFile> locked_;
  avi::FileHandle file_;
  avi::StreamHandle video_;
  // Destroyed first: the decoder lets go of the stream before the stream and the file go.
  std::unique_ptr<VideoInput> input_;
};

// Another container, read by libavformat's readers, each at a position of its own in the file.
class ContainerSource : public Source {
 public:
  explicit ContainerSource(media::SourceFile file) : Source(std::move(file)) {}

  // `kind`: what the file looks like, for one that no reader takes.
  platform::Status Open(int videoStream, const std::string& kind) {
    platform::Result<std::unique_ptr<VideoInput>> input = OpenContainerVideo(File(), videoStream);
    if (input) {
      input_ = std::move(*input);
      return platform::Ok();
    }
    Error why = input.error();
    switch (why.code()) {
      case media::MEDIA_E_NOT_VIDEO:
        return Error(media::MEDIA_E_NOT_VIDEO, kind.empty() ? "not a video file this program reads"
                                                            : "not a video file (it looks like " + kind + ")")
            .As(MIX_E_SOURCE_OPEN);
      case media::MEDIA_E_NO_STREAM: return why.As(MIX_E_NO_VIDEO);
      case media::MEDIA_E_OPEN:
      case media::MEDIA_E_DAMAGED:
      case media::MEDIA_E_PICTURE_SIZE: return why.As(MIX_E_SOURCE_OPEN);
      default: return why.As(MIX_E_NO_DECODER);
    }
  }

  VideoInput& Video() override { return *input_; }
  int AudioStreams() const override {
    if (audioStreams_ < 0) audioStreams_ = media::CountAudioStreams(File());
    return audioStreams_;
  }
  // Made once, for the plan and the copy alike: its packets are walked to make it.
  platform::Result<avi::StreamHandle> AudioStream(int n) override {
    if (auto made = audio_.find(n); made != audio_.end()) return made->second;
    avi::StreamHandle stream = TRY(media::OpenAudioAsAviStream(File(), n));
    audio_[n] = stream;
    return stream;
  }
  platform::Status AviHoldsAudio(int n) override {
    // One that cannot be read is told where the audio is copied.
    platform::Result<std::unique_ptr<media::AudioPackets>> packets = AudioPackets(n);
    if (!packets || !*packets) return platform::Ok();
    return AudioHeldBy(media::Container::Avi, **packets);
  }

 private:
  std::unique_ptr<VideoInput> input_;
  mutable int audioStreams_ = -1;  // not counted yet
  std::map<int, avi::StreamHandle> audio_;
};

// The first bytes of the file, as many as there are of `size`.
std::size_t ReadHead(const avi::LockedFile& file, std::uint8_t* head, std::size_t size) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), size));
  return n > 0 && file.ReadAt(0, head, n) ? n : 0;
}

}  // namespace

Source::Source(media::SourceFile file) : file_(std::move(file)), sizeWhenOpened_(file_ ? file_->Size() : 0) {}
Source::~Source() = default;

platform::Result<avi::StreamHandle> Source::AudioStream(int) { return avi::StreamHandle(); }
platform::Status Source::AviHoldsAudio(int) { return platform::Ok(); }

platform::Result<std::unique_ptr<media::AudioPackets>> Source::AudioPackets(int n) const {
  if (!file_) return std::unique_ptr<media::AudioPackets>();
  return media::AudioPackets::Open(file_, n);
}

bool Source::CutOffSinceOpened() const { return file_ && file_->Size() < sizeWhenOpened_; }

platform::Result<std::unique_ptr<Source>> Source::Open(const std::string& path, int videoStream) {
  std::unique_ptr<avi::LockedFile> opened;
  TRY(avi::LockedFile::Open(path, avi::LockedFile::Access::kRead, &opened), .As(MIX_E_SOURCE_OPEN));
  std::shared_ptr<avi::LockedFile> file = std::move(opened);
  // RIFF, then AVI: the AVI reader reads it (and says what is wrong with a damaged one); other
  // containers go to FFmpeg's readers, and so does a file no reader takes, named by what it
  // looks like. An empty file or one that cannot be read is the AVI reader's to refuse.
  std::uint8_t head[256] = {};
  const std::size_t got = ReadHead(*file, head, sizeof head);
  if (got == 0 || (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)) {
    auto source = std::make_unique<AviSource>(std::move(file));
    TRY(source->Open(videoStream));
    return std::unique_ptr<Source>(std::move(source));
  }
  auto source = std::make_unique<ContainerSource>(std::move(file));
  TRY(source->Open(videoStream, avi::FileKindOf(head, got)));
  return std::unique_ptr<Source>(std::move(source));
}

platform::Status AudioHeldBy(media::Container container, const media::AudioPackets& packets) {
  if (media::TakesAudio(container, packets.Parameters())) return platform::Ok();
  return Error(MIX_E_CONTAINER, std::string(media::DisplayName(container)) + " cannot hold " + packets.Facts().codec +
                                    " audio (" + media::ContainersTakingAudio(packets.Parameters()) + " can)");
}

}  // namespace engine
