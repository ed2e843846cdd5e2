/*
 * Replaces or drops a handle's stream; assignment discards the old one's Finish result.
 */
#include "platform/avi/avi_stream.h"

namespace avi {

StreamHandle& StreamHandle::operator=(const StreamHandle& other) {
  if (this != &other) {
    // Copied first, since Release may destroy `other` along with the old stream.
    std::shared_ptr<Stream> keep = other.stream_;
    Release();
    stream_ = std::move(keep);
  }
  return *this;
}

StreamHandle& StreamHandle::operator=(StreamHandle&& other) noexcept {
  if (this != &other) {
    Release();
    stream_ = std::move(other.stream_);
  }
  return *this;
}

HRESULT StreamHandle::Release() {
  if (!stream_) return AVIERR_OK;
  HRESULT hr = AVIERR_OK;
  if (stream_.use_count() == 1) hr = stream_->Finish();
  // Let go even when Finish failed, so it is not retried.
  stream_.reset();
  return hr;
}

}  // namespace avi
