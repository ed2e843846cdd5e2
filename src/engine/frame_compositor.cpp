#include "engine/frame_compositor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/mix_errors.h"
#include "engine/placed_picture.h"
#include "platform/codec/compressed_stream.h"
#include "platform/codec/frame_decoder.h"
#include "platform/gdi/dib_section.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/picture_blend.h"

namespace engine {

FrameCompositor::FrameCompositor() = default;
FrameCompositor::~FrameCompositor() = default;

platform::Status FrameCompositor::Open(const avi::StreamHandle& stream, const MixRequest& request) {
  using platform::Error;
  long formatSize = 0;
  if (avi::Status read = stream->ReadFormat(stream->Start(), nullptr, &formatSize); !read.ok())
    return read.error().Within("the video has no readable format").As(MIX_E_FORMAT_SIZE);
  if (avi::Status info = stream->Info(&sourceInfo); !info.ok())
    return info.error().Within("the video's stream header cannot be read").As(MIX_E_STREAM_INFO);

  // The mix goes through the samples in order: the next one is decoded while this one is composed.
  platform::Result<std::unique_ptr<codec::FrameDecoder>> decoder =
      codec::FrameDecoder::Create(stream, nullptr, codec::FrameDecoder::DecodeAhead::NextSample);
  if (!decoder) return decoder.error().Within("cannot decode the video").As(MIX_E_NO_DECODER);
  decoder_ = std::move(*decoder);

  // The frame is what the decoder delivers: the stream format's size (whatever the file's main
  // header claims), top-down sources turned bottom-up.
  gdi::BitmapInfoHeader format{};
  long headerSize = sizeof format;
  stream->ReadFormat(stream->Start(), &format, &headerSize);
  width = format.biWidth;
  height = format.biHeight == INT32_MIN ? 0 : std::abs(format.biHeight);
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
  frameFormat = gdi::MakeHeader(width, height, 24);
  firstSample = stream->Start();
  endSample = stream->Start() + stream->Length();

  PlacedPicture placed;
  if (!PreparePicture(request.picture.get(), request.placement, width, height, &placed))
    return Error(MIX_E_PICTURE, "not enough memory to prepare the picture");
  if (placed.bitmap) {
    platform::Result<std::unique_ptr<imaging::PictureBlend>> blend =
        imaging::PictureBlend::Prepare(*placed.bitmap, placed.x, placed.y, width, height);
    if (!blend) return blend.error().As(MIX_E_PICTURE);
    picture_ = std::move(*blend);
  }
  return platform::Ok();
}

platform::Status FrameCompositor::ComposeFrame(long sample, MixObserver& observer) {
  observer.OnDiagnostic("R");
  platform::Result<const gdi::BitmapInfoHeader*> frame = decoder_->Frame(sample);
  if (!frame) return frame.error();
  // The decoder's picture has the frame buffer's layout: 24 bits, bottom-up, the same size.
  std::memcpy(frameBuffer.get(), reinterpret_cast<const std::uint8_t*>(*frame) + sizeof(gdi::BitmapInfoHeader),
              frameBufferSize);
  if (picture_) {
    const std::int64_t stride = gdi::DibStride(width, 24);
    picture_->DrawOnto(frameBuffer.get() + (height - 1) * stride, -stride);
  }
  return platform::Ok();
}

}  // namespace engine
