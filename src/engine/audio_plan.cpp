/*
 * Measures the source's audio without copying any: once the format passes the copy's own test,
 * size queries step through the stream and the output gets a list of chunk positions and sizes.
 */
#include "engine/audio_plan.h"

#include <algorithm>
#include <vector>

#include "engine/audio_copy.h"

namespace engine {

void PlanAudio(const avi::StreamHandle& audio, avi::FileHandle* output) {
  avi::StreamInfo info;
  long formatSize = 0;
  if (!audio || audio->Info(&info) != avi::AVIERR_OK ||
      audio->ReadFormat(audio->Start(), nullptr, &formatSize) != avi::AVIERR_OK)
    return;
  // No room for audio the copy will not add.
  std::vector<std::uint8_t> format(static_cast<std::size_t>(std::clamp(formatSize, 0L, 64L)));
  long read = static_cast<long>(format.size());
  if (format.empty() || audio->ReadFormat(audio->Start(), format.data(), &read) != avi::AVIERR_OK ||
      !AudioFormatDescribesSound(format.data(), read))
    return;
  std::vector<avi::PlannedChunk> chunks;
  const long start = audio->Start(), end = start + audio->Length();
  for (long p = start; end > 0 && p < end;) {
    long bytes = 0, samples = 0;
    // A query that yields no samples must end the walk, or `p` would never advance; the chunks
    // found before it are still planned.
    if (audio->Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != avi::AVIERR_OK || samples <= 0)
      break;
    chunks.push_back({p - start, static_cast<std::uint32_t>(bytes)});
    p += samples;
  }
  if (!chunks.empty()) output->PlanStream(info, chunks);
}

}  // namespace engine
