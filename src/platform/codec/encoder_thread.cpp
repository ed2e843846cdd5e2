#include "platform/codec/encoder_thread.h"

#include <new>
#include <system_error>

#include "platform/codec/codec_results.h"

namespace codec {

std::unique_ptr<EncoderThread> EncoderThread::Start(std::unique_ptr<VideoEncoder> encoder,
                                                    VideoEncoder::PacketSink sink) try {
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

void EncoderThread::Fail(avi::HRESULT result) {
  if (result != avi::AVIERR_OK && unreported_ == avi::AVIERR_OK) unreported_ = result;
}

avi::HRESULT EncoderThread::Submit(long sample, const std::uint8_t* rows, std::int64_t stride, bool topDown,
                                   bool roomAfter) {
  if (finished_) return CODEC_E_ENCODE;
  const AVFrame* busy = nullptr;  // the picture queued before, which the thread may be compressing
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < 2; });
    if (queued_ == 1) busy = slots_[next_].frame;
  }
  // Converted while the thread compresses the picture before; the frame is the thread's once
  // it is queued.
  AVFrame* frame = encoder_->Prepare(sample, rows, stride, topDown, roomAfter, busy);
  std::lock_guard lock(mutex_);
  if (frame) {
    slots_[(next_ + queued_) % 2].frame = frame;
    ++queued_;
    changed_.notify_all();
  }
  avi::HRESULT result = unreported_;
  unreported_ = avi::AVIERR_OK;
  if (!frame && result == avi::AVIERR_OK) result = avi::AVIERR_MEMORY;
  return result;
}

void EncoderThread::Run() {
  for (;;) {
    int slot;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return queued_ > 0 || closing_; });
      if (queued_ == 0) break;  // closing, and everything queued is encoded
      slot = next_;
    }
    const avi::HRESULT result = encoder_->Compress(slots_[slot].frame, sink_);
    std::lock_guard lock(mutex_);
    Fail(result);
    next_ = (next_ + 1) % 2;
    --queued_;
    changed_.notify_all();
  }
  const avi::HRESULT flushed = encoder_->Flush(sink_);
  std::lock_guard lock(mutex_);
  Fail(flushed);
}

avi::HRESULT EncoderThread::Finish() {
  if (finished_) return avi::AVIERR_OK;
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  encoder_.reset();
  const avi::HRESULT result = unreported_;
  unreported_ = avi::AVIERR_OK;
  return result;
}

}  // namespace codec
