/*
 * Defines the shared job state, initially with no job running or pending.
 */
#include "mix/mix_job.h"

namespace MixJob {
std::atomic<std::uint8_t> running{0};
std::shared_ptr<threading::Event> doneEvent;
threading::Lock lock;
}  // namespace MixJob
