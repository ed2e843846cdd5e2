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
  static std::unique_ptr<EncoderThread> Start(std::unique_ptr<VideoEncoder> encoder, VideoEncoder::PacketSink sink);
  // Finishes first when Finish was not called.
  ~EncoderThread();
  EncoderThread(const EncoderThread&) = delete;
  EncoderThread& operator=(const EncoderThread&) = delete;

  // Converts the picture of `sample` (rows of 3-byte BGR pixels, `stride` bytes apart, the
  // bottom row first unless `topDown`) and queues it; waits while the thread has a picture
  // waiting besides the one it compresses. AVIERR_MEMORY when the picture cannot be converted. Returns the first failure of the encoder or of the sink that was not reported yet:
  // a failure is reported by the Submit after the picture that caused it, or by Finish. After a
  // failure the pictures still queued are encoded all the same: each one is written or fails
  // on its own, as on the caller's thread.
  // `roomAfter`: kPackedPadding bytes after the picture may be read (VideoEncoder::Prepare).
  avi::HRESULT Submit(long sample, const std::uint8_t* rows, std::int64_t stride, bool topDown, bool roomAfter);

  // Encodes what is queued, gives out what the encoder holds back, and ends the thread; returns
  // the first failure not reported yet. Safe to call again (then AVIERR_OK).
  avi::HRESULT Finish();

 private:
  struct Slot {
    AVFrame* frame = nullptr;  // prepared by the encoder, compressed on the thread
  };

  EncoderThread() = default;
  void Run();
  void Fail(avi::HRESULT result);

  std::unique_ptr<VideoEncoder> encoder_;
  VideoEncoder::PacketSink sink_;

  std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[2];
  int queued_ = 0;      // pictures waiting or being compressed, oldest at slots_[next_]
  int next_ = 0;        // the slot the thread encodes next
  bool closing_ = false;
  avi::HRESULT unreported_ = avi::AVIERR_OK;  // the first failure not reported yet
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace codec
