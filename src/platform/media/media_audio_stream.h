// An audio stream of another container as a stream of the AVI services: what the audio copy and
// the interleave plan take, so that an AVI output gets any source's audio the way it gets an AVI
// source's: chunk by chunk, byte for byte, at the positions of their time.
#pragma once

#include <memory>
#include <string>

#include "platform/avi/avi_stream.h"
#include "platform/media/source_file.h"

namespace media {

// The `audioStream`-th audio stream of the container in `file`, read-only: one chunk a packet, its
// header and format (WAVEFORMATEX) as an AVI file describes such audio, its first chunk at the
// position of its time after the container's start. Its packets are walked once here, and read
// again in order by the copy, through readers of its own. Null with no error when the file has
// no such stream; an Error naming the codec when AVI cannot hold it ("AVI cannot hold opus audio").
platform::Result<avi::StreamHandle> OpenAudioAsAviStream(const SourceFile& file, int audioStream = 0);

}  // namespace media
