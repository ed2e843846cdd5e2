#include "mix/frame_compositor.h"

#include <cstdlib>
#include <new>

#include "overlay/overlay_image.h"
#include "platform/codec/compressed_stream.h"
#include "platform/codec/frame_decoder.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/draw_dib.h"
#include "platform/imaging/graphics.h"
#include "platform/ui/debug_output.h"
#include "dialogs/messages.h"
#include "platform/ui/dialog_services.h"

namespace {

void Tell(const char* text) { ShowMessage(text, ui::MB_ICONINFORMATION | ui::MB_OK); }

}  // namespace

FrameCompositor::FrameCompositor() = default;
FrameCompositor::~FrameCompositor() { Close(); }

int FrameCompositor::Open(const avi::StreamHandle& stream) {
  long formatSize = 0;
  if (stream->ReadFormat(0, nullptr, &formatSize) != avi::AVIERR_OK) {
    Tell("Unable to determine stream size");
    return -1;
  }
  gdi::BitmapInfoHeader format{};
  format.biSize = 0;
  long headerSize = sizeof format;
  stream->ReadFormat(0, &format, &headerSize);

  if (stream->Info(&sourceInfo) != avi::AVIERR_OK) {
    Tell("Cannot get AVI Stream Info");
    return -2;
  }
  // The mix goes through the samples in order: the next one is decoded while this one is composed.
  frameDecoder = codec::FrameDecoder::Open(stream, nullptr, codec::FrameDecoder::DecodeAhead::NextSample);
  if (!frameDecoder) {
    Tell("Cannot get decompression handle for input stream");
    return -3;
  }

  // Top-down sources record a negative height; the decoder hands every picture over bottom-up,
  // so the frame is as high as the picture either way.
  width = format.biWidth;
  height = format.biHeight == INT32_MIN ? 0 : std::abs(format.biHeight);
  const std::int64_t size = gdi::DibStride(width, 24) * height;
  // A size the file made up cannot make us reserve more than any picture needs. Cleared once, so
  // that the rows' padding is the same in every frame written.
  // The slack after the picture lets the compressor read it where it lies.
  if (width > 0 && height > 0 && size <= gdi::DibSection::kMaxImageBytes)
    frameBuffer.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(size + codec::kPictureSlack)]());
  if (!frameBuffer) {
    Tell("Cannot allocate memory for AVI read frame buffer");
    return -4;
  }

  firstSample = static_cast<std::int32_t>(stream->Start());
  endSample = static_cast<std::int32_t>(stream->Start() + stream->Length());

  drawDib = gdi::DrawDib::Open();
  if (!drawDib) {
    Tell("Could not open draw dib library");
    return -5;
  }

  frameBufferSize = static_cast<std::uint32_t>(size);
  frameFormat = gdi::MakeHeader(width, height, 24);
  return 0;
}

int FrameCompositor::ComposeFrame(long sample, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage) {
  ui::OutputDebugString("R");
  const gdi::BitmapInfoHeader* frame = frameDecoder ? frameDecoder->GetFrame(sample) : nullptr;
  if (!frame) {
    Tell("AVIStreamRead failed");
    return -1;
  }

  std::unique_ptr<gdi::DeviceContext> dc = gdi::DeviceContext::CreateCompatible();
  if (!dc) {
    Tell("Could not create memory device context");
    frameDecoder.reset();
    return -2;
  }
  // The drawing surface is a view onto the frame buffer, which already has the surface's
  // layout: the frame is drawn, overlaid and read back without a copy of its own.
  std::unique_ptr<gdi::DibSection> surface = gdi::DibSection::Wrap(frameFormat, frameBuffer.get());
  if (!surface || !surface->Bits()) {
    Tell("Could not create dib section or memory allocation failure");
    frameDecoder.reset();
    return -3;
  }
  dc->SelectObject(surface.get());

  drawDib->Begin(dc.get(), 0, 0, frame, 0, 0, 0);
  drawDib->Realize(dc.get(), false);
  drawDib->Draw(dc.get(), 0, 0, width, height, frame, nullptr, 0, 0, width, height, gdi::DDF_JUSTDRAWIT);
  drawDib->End();

  std::unique_ptr<imaging::Graphics> graphics = imaging::Graphics::FromHdc(dc.get());
  if (graphics && overlayImage) graphics->DrawImage(overlayImage, 0, 0, overlay.width, overlay.height);

  gdi::GetDIBits(*surface, 0, height, frameBuffer.get(), gdi::MakeHeader(width, height, 24));

  dc.reset();
  surface.reset();
  graphics.reset();
  return 0;
}

int FrameCompositor::Close() {
  frameDecoder.reset();
  drawDib.reset();
  frameBuffer.reset();
  return 0;
}
