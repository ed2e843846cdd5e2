#include "platform/ui/debug_output.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace ui {

namespace {
std::mutex g_mutex;
std::shared_ptr<DebugOutputSink> g_sink;
std::atomic<bool> g_hasSink{false};
}  // namespace

void OutputDebugString(std::string_view text) {
  // The frame loop writes here twice a frame: without a sink this is one atomic load.
  if (!g_hasSink.load(std::memory_order_acquire)) return;
  std::shared_ptr<DebugOutputSink> sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink && *sink) (*sink)(text);
}

void SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = sink ? std::make_shared<DebugOutputSink>(std::move(sink)) : nullptr;
  g_hasSink.store(g_sink != nullptr, std::memory_order_release);
}

}  // namespace ui
