#include "engine/frame_compositor.h"

#include <cstring>
#include <new>
#include <utility>

#include "engine/mix_errors.h"
#include "engine/placed_picture.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/dib_section.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/picture_blend.h"

namespace engine {

FrameCompositor::FrameCompositor() = default;
FrameCompositor::~FrameCompositor() = default;

platform::Status FrameCompositor::Open(const VideoInput& input, const MixRequest& request) {
  using platform::Error;
  width = input.Width();
  height = input.Height();
  const std::int64_t size = gdi::DibStride(width, 24) * height;
  // Cleared once, so that the rows' padding is the same in every frame written, and a first
  // frame that cannot be decoded is black. The slack after the picture lets the compressor read
  // it where it lies.
  if (width > 0 && height > 0 && size <= gdi::DibSection::kMaxImageBytes)
    frameBuffer.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(size + codec::kPictureSlack)]());
  if (!frameBuffer)
    return Error(MIX_E_FRAME_BUFFER, "not enough memory for a frame of " + std::to_string(width) + " x " +
                                         std::to_string(height));
  frameBufferSize = static_cast<std::uint32_t>(size);
  format.width = width;
  format.height = height;
  format.topDown = false;
  picture_ = TRY(PrepareBlend(request.picture.get(), request.placement, width, height));
  return platform::Ok();
}

platform::Result<bool> FrameCompositor::ComposeNext(VideoInput& input, InputFrame* frame, MixObserver& observer) {
  observer.OnDiagnostic("R");
  const std::int64_t stride = gdi::DibStride(width, 24);
  platform::Result<bool> got = input.Next(frameBuffer.get(), stride, frame);
  // The frame buffer is the one Hold left: the frame before is the held one.
  if (!got && held_) std::memcpy(frameBuffer.get(), held_.get(), frameBufferSize);
  if (!got || !*got) return got;
  if (picture_) picture_->DrawOnto(frameBuffer.get() + (height - 1) * stride, -stride);
  return true;
}

const std::uint8_t* FrameCompositor::Hold() {
  // Once, as the first held frame's copy was made: memory that runs out fails the mix.
  if (!held_) held_.reset(new std::uint8_t[frameBufferSize + codec::kPictureSlack]());
  std::swap(held_, frameBuffer);
  return held_.get();
}

}  // namespace engine
