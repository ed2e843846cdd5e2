#include "platform/codec/encoder_thread.h"

#include <cstring>
#include <new>
#include <system_error>

#include "platform/codec/codec_results.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {

std::unique_ptr<EncoderThread> EncoderThread::Start(std::unique_ptr<VideoEncoder> encoder, int width, int height,
                                                    VideoEncoder::PacketSink sink) try {
  if (!encoder || width <= 0 || height <= 0) return nullptr;
  std::unique_ptr<EncoderThread> self(new EncoderThread);
  self->encoder_ = std::move(encoder);
  self->sink_ = std::move(sink);
  self->stride_ = gdi::DibStride(width, 24);
  self->height_ = height;
  const auto bytes = static_cast<std::size_t>(self->stride_ * height) + kPackedPadding;
  for (Slot& slot : self->slots_) {
    // Zeroed once: the rows' padding bytes and the room after the picture are never written.
    slot.rows.reset(new (std::nothrow) std::uint8_t[bytes]());
    if (!slot.rows) return nullptr;
  }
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

avi::HRESULT EncoderThread::Submit(long sample, const std::uint8_t* rows, std::int64_t stride, bool topDown) {
  if (finished_) return CODEC_E_ENCODE;
  if (stride != stride_) return avi::AVIERR_BADSIZE;
  int slot;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < 2; });
    slot = (next_ + queued_) % 2;
  }
  // The thread does not look at a slot until it is queued.
  std::memcpy(slots_[slot].rows.get(), rows, static_cast<std::size_t>(stride_ * height_));
  std::lock_guard lock(mutex_);
  slots_[slot].sample = sample;
  slots_[slot].topDown = topDown;
  ++queued_;
  changed_.notify_all();
  const avi::HRESULT result = unreported_;
  unreported_ = avi::AVIERR_OK;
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
    const Slot& s = slots_[slot];
    const avi::HRESULT result = encoder_->EncodePadded(s.sample, s.rows.get(), stride_, s.topDown, sink_);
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
