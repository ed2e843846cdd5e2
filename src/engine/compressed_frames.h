// What both outputs do with their frames: the compressor opened for the compositor's frames and
// writing into the output's video stream (a packet sink), the frames written at each sample or
// tick (so that a failure there is told as the frame the user knows), and the first failure,
// after which nothing more is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/frame_compositor.h"
#include "platform/codec/compressors.h"
#include "platform/codec/frame_compressor.h"

namespace engine {

// The input frame each sample (AVI) or tick (other containers) written holds, in the order
// written.
class WrittenFrames {
 public:
  void Add(std::int64_t at, long frame) { written_.push_back({at, frame}); }
  long Count() const { return static_cast<long>(written_.size()); }
  // How many were written at times before `at`: the frames in a file that ends there.
  long CountBefore(std::int64_t at) const { return static_cast<long>(First(at) - written_.begin()); }
  // The frame written at `at`, or the last one written before; -1 before any.
  long FrameAt(std::int64_t at) const {
    auto it = First(at);
    return it == written_.end() ? (written_.empty() ? -1 : written_.back().second) : it->second;
  }

 private:
  std::vector<std::pair<std::int64_t, long>>::const_iterator First(std::int64_t at) const {
    return std::lower_bound(written_.begin(), written_.end(), at,
                            [](const std::pair<std::int64_t, long>& w, std::int64_t t) { return w.first < t; });
  }
  std::vector<std::pair<std::int64_t, long>> written_;
};

class CompressedFrames {
 public:
  // Opens the compressor of `options` for the compositor's frames, their times in `unit`s at an
  // average rate of `rate` a second, writing into `sink`. An Error filed under MIX_E_COMPRESSOR
  // (the compressor is not there) or MIX_E_INPUT_FORMAT (it refuses the frames).
  platform::Status Open(codec::CompressOptions options, const FrameCompositor& compositor, codec::TimeBase unit,
                        codec::TimeBase rate, codec::PacketSink& sink);

  // Writes a frame of the compositor's (its buffer, or a copy of it) as input frame `number` at
  // `at`, after the frames written before. After the first failure, that failure.
  platform::Status Put(const std::uint8_t* rows, std::int64_t at, long number);
  // A failure of the output's own that ends the writing (the audio written before frame `number`,
  // whose time would have been `at`): that frame is the first one lost, unless the compressor
  // lost an earlier one. Returns the first failure.
  platform::Status LoseFrom(std::int64_t at, long number, const platform::Status& why);
  const platform::Status& Failure() const { return failure_; }

  // Writes what the compressor holds back. On a failure *lostFrame is the first frame not in the
  // stream (-1 when none is known).
  platform::Status Finish(long* lostFrame);
  // After a failure: the first frame not in the stream (-1 when none is known).
  long FirstLostFrame() const;
  // The frames in the stream as it stands (those before the first one lost, after a failure),
  // repeated ones included, those left out not.
  long FramesWritten() const;

 private:
  // The first sample or tick not in the stream; -1 while nothing failed.
  std::int64_t LostAt() const;

  std::unique_ptr<codec::FrameCompressor> compressor_;
  WrittenFrames written_;
  platform::Status failure_;
  std::int64_t failedAt_ = -1;  // where a Put failed
  std::int64_t lostFromAt_ = -1;  // LoseFrom's
  long lostFromFrame_ = 0;
};

}  // namespace engine
