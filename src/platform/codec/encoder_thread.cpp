#include "platform/codec/encoder_thread.h"

#include <new>
#include <system_error>

#include "platform/codec/codec_results.h"

namespace codec {

std::unique_ptr<EncoderThread> EncoderThread::Start(std::unique_ptr<VideoEncoder> encoder,
                                                    VideoEncoder::Deliver sink) try {
  if (!encoder) return nullptr;
  std::unique_ptr<EncoderThread> self(new EncoderThread);
  self->encoder_ = std::move(encoder);
  self->sink_ = std::move(sink);
  self->thread_ = std::thread(&EncoderThread::Run, self.get());
  return self;
} catch (const std::bad_alloc&) {
  return nullptr;
} catch (const std::system_error&) {
  return nullptr;
}

EncoderThread::~EncoderThread() { Finish(); }

// On the thread, under the lock: the failure is written by the thread alone, which therefore
// reads it without the lock.
void EncoderThread::Fail(avi::Status result) {
  if (result == avi::AVIERR_OK || failure_ != avi::AVIERR_OK) return;
  failure_ = result;
  firstLost_ = nextToWrite_;
}

avi::Status EncoderThread::Submit(std::int64_t time, const std::uint8_t* rows, std::int64_t stride, bool topDown,
                                   bool roomAfter) {
  if (finished_) return CODEC_E_ENCODE;
  const AVFrame* busy = nullptr;  // the picture queued before, which the thread may be compressing
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < 2 || failure_ != avi::AVIERR_OK; });
    if (failure_ != avi::AVIERR_OK) {
      reported_ = true;
      return failure_;
    }
    if (!started_) {
      started_ = true;
      nextToWrite_ = time;
    }
    if (queued_ == 1) busy = slots_[next_].frame;
  }
  // Converted while the thread compresses the picture before; the frame is the thread's once
  // it is queued.
  AVFrame* frame = encoder_->Prepare(time, rows, stride, topDown, roomAfter, busy);
  std::lock_guard lock(mutex_);
  if (failure_ != avi::AVIERR_OK) {
    reported_ = true;
    return failure_;
  }
  // This picture alone is lost; the ones queued before it are still written.
  if (!frame) return avi::AVIERR_MEMORY;
  slots_[(next_ + queued_) % 2].frame = frame;
  ++queued_;
  changed_.notify_all();
  return avi::AVIERR_OK;
}

void EncoderThread::Run() {
  const VideoEncoder::Deliver write = [this](const Packet& packet) -> avi::Status {
    // After a failure nothing more reaches the file, not even packets the encoder gives out in
    // the same batch.
    if (failure_ != avi::AVIERR_OK) return avi::AVIERR_OK;
    const avi::Status result = sink_(packet);
    std::lock_guard lock(mutex_);
    if (result != avi::AVIERR_OK) Fail(result);
    else nextToWrite_ = packet.pts + 1;
    return result;
  };
  for (;;) {
    int slot;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return queued_ > 0 || closing_; });
      if (queued_ == 0) break;  // closing, and everything queued is encoded
      slot = next_;
    }
    // A picture queued behind a failure is dropped.
    const avi::Status result =
        failure_ == avi::AVIERR_OK ? encoder_->Compress(slots_[slot].frame, write) : avi::AVIERR_OK;
    std::lock_guard lock(mutex_);
    Fail(result);
    next_ = (next_ + 1) % 2;
    --queued_;
    changed_.notify_all();
  }
  // Flushed after a failure too, with nothing written: the encoder lets go of its pictures (and
  // its threads of them) before it is closed.
  const avi::Status flushed = encoder_->Flush(write);
  std::lock_guard lock(mutex_);
  Fail(flushed);
}

avi::Status EncoderThread::Finish() {
  if (finished_) return avi::AVIERR_OK;
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  encoder_.reset();
  std::lock_guard lock(mutex_);
  if (reported_) return avi::AVIERR_OK;
  reported_ = true;
  return failure_;
}

std::int64_t EncoderThread::FirstLostTime() const {
  std::lock_guard lock(mutex_);
  return firstLost_;
}

}  // namespace codec
