/*
 * Opens one audio stream of the source by number and tells how many to ask for. AVI sources go
 * through the AVI services, others through the media layer, but both end up as the same kind of
 * stream handle.
 */
#include "engine/source_audio.h"

#include "platform/media/audio_packets.h"
#include "platform/media/media_audio_stream.h"

namespace engine {

platform::Result<SourceAudioStream> OpenSourceAudioStream(const MixRun& run, int n) {
  SourceAudioStream audio;
  if (run.aviSource) {
    if (avi::Status opened = avi::FileOpen(&audio.file, run.request.sourcePath, avi::OF_SHARE_DENY_WRITE); !opened.ok())
      return opened.error();
    // A missing stream is not an error here: the result succeeds with a null stream, unlike a file
    // that does not open.
    if (audio.file.GetStream(&audio.stream, avi::streamtypeAUDIO, n) != avi::AVIERR_OK) audio.stream = avi::StreamHandle();
    return audio;
  }
  platform::Result<avi::StreamHandle> stream = media::OpenAudioAsAviStream(run.request.sourcePath, n);
  if (!stream) return stream.error();
  audio.stream = std::move(*stream);
  return audio;
}

int AudioStreamsToCopy(const MixRun& run) {
  switch (run.request.audio) {
    case MixRequest::Audio::None: return 0;
    case MixRequest::Audio::First: return 1;
    case MixRequest::Audio::All: break;
  }
  if (!run.aviSource) return media::CountAudioStreams(run.request.sourcePath);
  avi::FileHandle file;
  if (avi::FileOpen(&file, run.request.sourcePath, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK) return 1;
  int n = 0;
  for (avi::StreamHandle audio; file.GetStream(&audio, avi::streamtypeAUDIO, n) == avi::AVIERR_OK && audio;) ++n;
  // An AVI file without audio still counts as one, and opening stream 0 then yields the null
  // stream.
  return std::max(n, 1);
}

}  // namespace engine
