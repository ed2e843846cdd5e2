// StreamHandle::Release as the AVI services define it, for this test binary only, until the
// AVI library that defines it is part of the build.
#include "platform/avi/avi_stream.h"

namespace avi {

HRESULT StreamHandle::Release() {
  if (!stream_) return AVIERR_OK;
  HRESULT result = AVIERR_OK;
  if (stream_.use_count() == 1) result = stream_->Finish();
  stream_.reset();
  return result;
}

}  // namespace avi
