#include "engine/audio_plan.h"

#include <vector>

namespace engine {

void PlanAudio(const avi::StreamHandle& audio, avi::FileHandle* output) {
  avi::StreamInfo info;
  long formatSize = 0;
  if (!audio || audio->Info(&info) != avi::AVIERR_OK ||
      audio->ReadFormat(audio->Start(), nullptr, &formatSize) != avi::AVIERR_OK)
    return;
  std::vector<avi::PlannedChunk> chunks;
  const long start = audio->Start(), end = start + audio->Length();
  for (long p = start; end > 0 && p < end;) {
    long bytes = 0, samples = 0;
    if (audio->Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != avi::AVIERR_OK || samples <= 0)
      break;
    chunks.push_back({p - start, static_cast<std::uint32_t>(bytes)});
    p += samples;
  }
  if (!chunks.empty()) output->PlanStream(info, chunks);
}

}  // namespace engine
