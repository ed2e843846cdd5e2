// The shared state of the one mix job. The job control (app/) starts, stops and finishes jobs;
// the mixing loops poll `running` before every frame and every audio chunk.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/event.h"
#include "platform/sync/lock.h"

namespace MixJob {

// 1 while the job may go on. Written by the job control, read by the loops without the lock.
extern std::atomic<std::uint8_t> running;
// The current job's completion event (automatic reset), or null when no job is pending.
// Read, released and replaced only under `lock`, except by Mix before the worker exists.
extern std::shared_ptr<threading::Event> doneEvent;
// Makes the finishing step of a job one step.
extern threading::Lock lock;

}  // namespace MixJob
