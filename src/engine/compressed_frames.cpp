/*
 * Feeds composed frames to the compressor and logs which input frame went in at which time, so
 * that a loss known only as a time becomes a frame number and a count. Open comes before Put; the
 * first failure, from Put or LoseFrom, ends the writing. LostAt settles the time both loss queries
 * use.
 */
#include "engine/compressed_frames.h"

#include "engine/mix_errors.h"

namespace engine {

platform::Status CompressedFrames::Open(codec::CompressOptions options, const FrameCompositor& compositor,
                                        codec::TimeBase unit, codec::TimeBase rate, codec::PacketSink& sink) {
  // The frame buffer keeps the compressor's slack after the picture (FrameCompositor::Open).
  options.roomAfterPictures = true;
  compressor_ = TRY(codec::FrameCompressor::Make(options), .Within("the compressor is not available").As(MIX_E_COMPRESSOR));
  TRY(compressor_->Open(compositor.format, unit, rate, sink), .As(MIX_E_INPUT_FORMAT));
  return platform::Ok();
}

platform::Status CompressedFrames::Put(const std::uint8_t* rows, std::int64_t at, long number) {
  if (!failure_.ok()) return failure_;
  // Logged before the write, so that a frame whose write fails can still be found by its time.
  written_.Add(at, number);
  if (platform::Status put = compressor_->Write(at, rows); !put.ok()) {
    failure_ = put;
    failedAt_ = at;
  }
  return failure_;
}

platform::Status CompressedFrames::LoseFrom(std::int64_t at, long number, const platform::Status& why) {
  if (lostFromAt_ < 0) {
    lostFromAt_ = at;
    lostFromFrame_ = number;
  }
  if (failure_.ok()) failure_ = why;
  return failure_;
}

platform::Status CompressedFrames::Finish(long* lostFrame) {
  *lostFrame = -1;
  if (!compressor_) return platform::Ok();
  const platform::Status flushed = compressor_->Finish();
  if (!flushed.ok()) {
    const std::int64_t at = compressor_->FirstLostTime();
    *lostFrame = at >= 0 ? written_.FrameAt(at) : -1;
  }
  return flushed;
}

std::int64_t CompressedFrames::LostAt() const {
  std::int64_t video = compressor_ ? compressor_->FirstLostTime() : -1;
  // The failed Put's time serves only when the compressor names none.
  if (video < 0) video = failedAt_;
  if (lostFromAt_ < 0) return video;
  return video >= 0 ? std::min(video, lostFromAt_) : lostFromAt_;
}

long CompressedFrames::FirstLostFrame() const {
  const std::int64_t at = LostAt();
  if (at < 0) return -1;
  // LoseFrom's frame was never logged: with frames at 0, 1 and 2 and a loss at 3, FrameAt(3) would
  // give the frame at 2.
  return at == lostFromAt_ ? lostFromFrame_ : written_.FrameAt(at);
}

long CompressedFrames::FramesWritten() const {
  const std::int64_t at = LostAt();
  return at >= 0 ? written_.CountBefore(at) : written_.Count();
}

}  // namespace engine
