#include "avi_mixed.h"

#include <atomic>

#include "support/compress_options.h"

namespace avitest {

namespace {

// Clears the running flag once the asked number of frames or audio chunks is under way: the
// engine then stops before the next one.
class StopWhenAsked : public engine::MixObserver {
 public:
  StopWhenAsked(const MixAsked& asked, std::atomic<std::uint8_t>* running) : asked_(asked), running_(running) {}
  void OnFrame(long n, long) override {
    if (n == asked_.stopAfterFrames) running_->store(0);
  }
  void OnAudioChunk(long n) override {
    if (n == asked_.stopAfterChunks) running_->store(0);
  }

 private:
  const MixAsked& asked_;
  std::atomic<std::uint8_t>* running_;
};

}  // namespace

engine::MixOutcome Mixed(const std::string& source, const std::string& output, const MixAsked& asked) {
  std::atomic<std::uint8_t> running{1};
  engine::MixRequest request;
  request.sourcePath = source;
  request.outputPath = output;
  request.compression = testsupport::Options(asked.fourcc);
  request.audio = asked.audio;
  request.running = &running;
  StopWhenAsked observer(asked, &running);
  return engine::RunMix(request, observer);
}

}  // namespace avitest
