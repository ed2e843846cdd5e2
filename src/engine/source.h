// A mix's source: one file, opened once and held for reading (others may read it, no one of ours
// may write it) until the mix ends, and every reader of it (its video, each of its audio streams)
// reading through that one open file, never by its name again. An AVI file is read by the AVI
// services (the window's described source), any other container by libavformat's readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/video_input.h"
#include "platform/avi/avi_stream.h"
#include "platform/error.h"
#include "platform/media/audio_packets.h"
#include "platform/media/containers.h"
#include "platform/media/source_file.h"

namespace engine {

class Source {
 public:
  // The file at `path`, its `videoStream`-th video stream open. Whether it is an AVI file its
  // first bytes say (RIFF, then AVI), not its name; a file no reader takes is named by what it
  // looks like. An Error filed under the step that failed: MIX_E_SOURCE_OPEN, MIX_E_NO_VIDEO,
  // MIX_E_FORMAT_SIZE, MIX_E_STREAM_INFO, MIX_E_NO_DECODER.
  static platform::Result<std::unique_ptr<Source>> Open(const std::string& path, int videoStream);
  virtual ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  virtual VideoInput& Video() = 0;

  // How many audio streams it has. The defaults of this and the two below are a source without
  // audio.
  virtual int AudioStreams() const { return 0; }
  // Its `n`-th audio stream (from 0) as an AVI stream, for an AVI output's interleave plan and
  // copy: null without one; an Error where it cannot be read so.
  virtual platform::Result<avi::StreamHandle> AudioStream(int n);
  // An Error (MIX_E_CONTAINER) when AVI cannot hold the `n`-th audio stream, naming the
  // containers that can: told before an AVI output is made.
  virtual platform::Status AviHoldsAudio(int n);

  // The packets of its `n`-th audio stream as the file holds them, from its start, read by a
  // reader of their own: null without one.
  platform::Result<std::unique_ptr<media::AudioPackets>> AudioPackets(int n) const;
  // The file is shorter now than when it was opened: cut off while the mix reads it.
  bool CutOffSinceOpened() const;

 protected:
  // `file`: the open file every reader reads through (null for a source of no file).
  explicit Source(media::SourceFile file);
  const media::SourceFile& File() const { return file_; }

 private:
  media::SourceFile file_;
  std::uint64_t sizeWhenOpened_ = 0;
};

// An Error (MIX_E_CONTAINER) when `container` cannot hold the audio `packets` reads, naming the
// containers that can; said before anything is written.
platform::Status AudioHeldBy(media::Container container, const media::AudioPackets& packets);

}  // namespace engine
