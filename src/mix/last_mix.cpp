#include "mix/last_mix.h"

#include <mutex>

namespace {

// The worker writes while the interface thread may read (a worker that outlived a stop).
std::mutex g_mutex;
std::optional<LastMixChoice> g_last;

}  // namespace

namespace LastMix {

void Record(const std::string& output, const codec::CompressOptions& compression) {
  std::lock_guard lock(g_mutex);
  g_last = LastMixChoice{output, compression};
}

std::optional<LastMixChoice> Get() {
  std::lock_guard lock(g_mutex);
  return g_last;
}

void Clear() {
  std::lock_guard lock(g_mutex);
  g_last.reset();
}

}  // namespace LastMix
