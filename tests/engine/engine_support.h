// Shared pieces of the engine tests: fixtures, pictures decoded as a front end decodes them, an
// observer that records what the engine tells, and comparisons of decoded frames.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/mix_engine.h"
#include "support/compress_options.h"
#include "support/fixtures.h"

namespace imaging {
class Bitmap;
}

namespace enginetest {

// 64 × 48 sources at 25 fps: raw BGR (lossless), MJPEG with PCM audio.
std::string RawSource(int frames);
std::string MjpegPcmSource(int frames);
// A 25 × 17 RGBA picture (odd sides: a centred position has a half to round) with alpha that
// goes from 0 to 255 across it and colours that change in both directions.
std::string SoftPicture();

// The picture decoded by the imaging services (started for the test process).
std::shared_ptr<const imaging::Bitmap> LoadPicture(const std::string& path);

using testsupport::Options;  // "" uncompressed

// Records every event; can request a stop when a given frame is announced.
struct Recorder : engine::MixObserver {
  struct Notice {
    platform::Error error;
    engine::NoticeKind kind;
  };
  void OnFrame(long n, long total) override;
  void OnAudioChunk(long n) override;
  void OnNotice(const platform::Error& notice, engine::NoticeKind kind) override;
  std::vector<Notice> Notices() const;

  long stopAtFrame = -1;  // OnFrame(stopAtFrame) clears *running
  long stopAtChunk = -1;  // ... and OnAudioChunk(stopAtChunk)
  std::atomic<std::uint8_t>* running = nullptr;
  std::atomic<long> frames{0};
  std::atomic<long> chunks{0};
  mutable std::mutex mutex;
  std::vector<Notice> notices;
};

using testsupport::MaxDifference;

}  // namespace enginetest
