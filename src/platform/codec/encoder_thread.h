// A video encoder that compresses on a thread of its own: the caller's picture is converted
// into the encoder's format on the caller's thread (read where it lies, no copy), then the
// caller goes on (decoding and composing the next one) while it is compressed and its packets
// written. Pictures are taken in order and their packets reach the sink in the same order, on
// the encoder's thread, so the file written is the one the encoder would write on the caller's
// thread. The two threads share the work of a frame about equally: conversion on one, the
// codec on the other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/codec/video_encoder.h"

namespace codec {

class EncoderThread {
 public:
  // Starts the thread. The sink is called on it, never on the caller's thread, and never after
  // Finish returns. Null when memory or a thread is lacking.
  static std::unique_ptr<EncoderThread> Start(std::unique_ptr<VideoEncoder> encoder, VideoEncoder::Deliver sink);
  // Finishes first when Finish was not called.
  ~EncoderThread();
  EncoderThread(const EncoderThread&) = delete;
  EncoderThread& operator=(const EncoderThread&) = delete;

  // Converts the picture of time `time` (rows of 3-byte BGR pixels, `stride` bytes apart, the
  // bottom row first unless `topDown`) and queues it; waits while the thread has a picture
  // waiting besides the one it compresses. AVIERR_MEMORY when the picture cannot be converted.
  // Returns the first failure of the encoder or of the sink: a failure comes back from the
  // Submit after the picture that caused it (or from Finish), and from every Submit after that.
  // The first failure ends the writing: nothing more reaches the sink, the pictures still queued
  // and the ones submitted later are dropped, and FirstLostTime says where the stream ends.
  // `roomAfter`: kPackedPadding bytes after the picture may be read (VideoEncoder::Prepare).
  avi::Status Submit(std::int64_t time, const std::uint8_t* rows, std::int64_t stride, bool topDown, bool roomAfter);

  // Encodes what is queued, gives out what the encoder holds back, and ends the thread; returns
  // the first failure not reported yet. Safe to call again (then AVIERR_OK).
  avi::Status Finish();

  // After a failure: the time of the first submitted picture whose packet did not reach the sink
  // (the ones before it all did, none after it will). -1 while nothing failed.
  std::int64_t FirstLostTime() const;

 private:
  struct Slot {
    AVFrame* frame = nullptr;  // prepared by the encoder, compressed on the thread
  };
  static constexpr std::int64_t kNone = -1;

  EncoderThread() = default;
  void Run();
  void Fail(avi::Status result);

  std::unique_ptr<VideoEncoder> encoder_;
  VideoEncoder::Deliver sink_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[2];
  int queued_ = 0;      // pictures waiting or being compressed, oldest at slots_[next_]
  int next_ = 0;        // the slot the thread encodes next
  bool closing_ = false;
  avi::Status failure_ = avi::AVIERR_OK;  // the first failure: sticky
  bool reported_ = false;                   // ... and it was returned once
  bool started_ = false;                    // a picture was submitted
  std::int64_t nextToWrite_ = 0;            // the first submitted time not given to the sink yet
  std::int64_t firstLost_ = kNone;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace codec
