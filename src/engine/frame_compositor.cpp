#include "engine/frame_compositor.h"

#include <cstdlib>
#include <new>

#include "engine/mix_engine.h"
#include "platform/codec/compressed_stream.h"
#include "platform/codec/frame_decoder.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/draw_dib.h"
#include "platform/imaging/graphics.h"

namespace engine {

FrameCompositor::FrameCompositor(MixObserver& observer) : observer_(observer) {}
FrameCompositor::~FrameCompositor() { Close(); }

int FrameCompositor::Open(const avi::StreamHandle& stream) {
  auto tell = [this](const char* text) { observer_.OnNotice(text, kNoticeInformation); };
  long formatSize = 0;
  if (stream->ReadFormat(0, nullptr, &formatSize) != avi::AVIERR_OK) {
    tell("Unable to determine stream size");
    return -1;
  }
  gdi::BitmapInfoHeader format{};
  format.biSize = 0;
  long headerSize = sizeof format;
  stream->ReadFormat(0, &format, &headerSize);

  if (stream->Info(&sourceInfo) != avi::AVIERR_OK) {
    tell("Cannot get AVI Stream Info");
    return -2;
  }
  // The mix goes through the samples in order: the next one is decoded while this one is composed.
  frameDecoder = codec::FrameDecoder::Open(stream, nullptr, codec::FrameDecoder::DecodeAhead::NextSample);
  if (!frameDecoder) {
    tell("Cannot get decompression handle for input stream");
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
    tell("Cannot allocate memory for AVI read frame buffer");
    return -4;
  }

  firstSample = static_cast<std::int32_t>(stream->Start());
  endSample = static_cast<std::int32_t>(stream->Start() + stream->Length());

  drawDib = gdi::DrawDib::Open();
  if (!drawDib) {
    tell("Could not open draw dib library");
    return -5;
  }

  frameBufferSize = static_cast<std::uint32_t>(size);
  frameFormat = gdi::MakeHeader(width, height, 24);
  return 0;
}

int FrameCompositor::ComposeFrame(long sample, imaging::Bitmap* picture, int x, int y, int clipWidth,
                                  int clipHeight) {
  auto tell = [this](const char* text) { observer_.OnNotice(text, kNoticeInformation); };
  observer_.OnDiagnostic("R");
  const gdi::BitmapInfoHeader* frame = frameDecoder ? frameDecoder->GetFrame(sample) : nullptr;
  if (!frame) {
    tell("AVIStreamRead failed");
    return -1;
  }

  std::unique_ptr<gdi::DeviceContext> dc = gdi::DeviceContext::CreateCompatible();
  if (!dc) {
    tell("Could not create memory device context");
    frameDecoder.reset();
    return -2;
  }
  // The drawing surface is a view onto the frame buffer, which already has the surface's
  // layout: the frame is drawn, overlaid and read back without a copy of its own.
  std::unique_ptr<gdi::DibSection> surface = gdi::DibSection::Wrap(frameFormat, frameBuffer.get());
  if (!surface || !surface->Bits()) {
    tell("Could not create dib section or memory allocation failure");
    frameDecoder.reset();
    return -3;
  }
  dc->SelectObject(surface.get());

  // Begin, Realize and End change nothing here (one to one, no palette to realise): the frame
  // written is what Draw puts there. They keep the drawing session's order in one place.
  drawDib->Begin(dc.get(), 0, 0, frame, 0, 0, 0);
  drawDib->Realize(dc.get(), false);
  drawDib->Draw(dc.get(), 0, 0, width, height, frame, nullptr, 0, 0, width, height, gdi::DDF_JUSTDRAWIT);
  drawDib->End();

  std::unique_ptr<imaging::Graphics> graphics = imaging::Graphics::FromHdc(dc.get());
  if (graphics && picture) graphics->DrawImage(picture, x, y, clipWidth, clipHeight);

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

}  // namespace engine
