#include "preview/source_video.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/avi/avi_file.h"
#include "platform/codec/codec_results.h"
#include "platform/codec/frame_compressor.h"
#include "platform/codec/frame_decoder.h"
#include "platform/media/media_errors.h"
#include "platform/media/video_source.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/draw_dib.h"
#include "dialogs/messages.h"
#include "platform/ui/dialog_services.h"

namespace {

// Every message of the loader: information icon, OK only, owned by the main window.
void Tell(const std::string& text) { ShowMessage(text, ui::MB_ICONINFORMATION | ui::MB_OK); }

}  // namespace

SourceVideo& SourceVideo::Instance() {
  static SourceVideo record;
  return record;
}

SourceVideo::SourceVideo() = default;
SourceVideo::~SourceVideo() { Reset(); }

void SourceVideo::Reset() {
  frameCopy.reset();
  frameDecoder.reset();  // firstFrame goes with it
  firstFrameOfOther.reset();
  firstFrame = nullptr;
  width = 0;
  height = 0;
  path[0] = '\0';
  isLoaded = 0;
}

void SourceVideo::Load(const char* chosenPath) {
  // A path that does not fit the record (a dropped file; the Open dialog takes none this long)
  // would leave the mix a cut-off name of another file: refused, as one that does not open.
  if (std::strlen(chosenPath) >= path.size()) {
    Tell(FormatText("Unable to open %s", chosenPath));
    return;
  }
  // Our AVI services need no start and end around a load.
  avi::FileHandle file;
  if (avi::Status opened = avi::FileOpen(&file, chosenPath, avi::OF_SHARE_DENY_WRITE); !opened.ok()) {
    // A file that is no AVI file may be a video of another container.
    if (opened.error().cause() == avi::AVIERR_NOTAVI) {
      LoadOther(chosenPath);
      return;
    }
    Tell(FormatText("Unable to open %s", chosenPath));
    return;
  }
  // A record the query did not fill gives no size: it stays zero.
  avi::FileInfo info;
  if (file.Info(&info) != avi::AVIERR_OK) info = avi::FileInfo{};
  // No real AVI is wider or taller than this (8K is 7680 × 4320); a forged header would size the
  // copy, the surface and the window. Refused before anything is taken from it, the way a file
  // that does not open is: the previous source stays.
  if (info.dwWidth > kMaxSide || info.dwHeight > kMaxSide) {
    Tell("Could not create dib section or memory allocation failure");
    return;
  }

  // The previous source goes only now that the new file is known to open.
  Reset();
  width = static_cast<std::int32_t>(info.dwWidth);
  height = static_cast<std::int32_t>(info.dwHeight);
  std::snprintf(path.data(), path.size(), "%s", chosenPath);

  avi::StreamHandle stream;
  if (file.GetStream(&stream, avi::streamtypeVIDEO, 0) != avi::AVIERR_OK || !stream) {
    Tell("Cannot get AVI file video stream number as stream number 0");
  } else {
    ReadFirstFrame(stream);
  }
  stream.Release();
  file.Release();
}

void SourceVideo::ReadFirstFrame(const avi::StreamHandle& stream) {
  isLoaded = 0;

  // The format's size and the stream's header are read and never used: they are there so that a
  // stream with an unreadable one is refused with its own message, before the decoder (which
  // reads the format again itself) is tried.
  long formatSize = 0;
  if (stream->ReadFormat(0, nullptr, &formatSize) != avi::AVIERR_OK) {
    Tell("Unable to determine stream size");
    return;
  }
  avi::StreamInfo streamInfo;
  if (stream->Info(&streamInfo) != avi::AVIERR_OK) {
    Tell("Cannot get AVI Stream Info");
    return;
  }
  frameDecoder = codec::FrameDecoder::Open(stream, nullptr);
  if (!frameDecoder) {
    Tell("Cannot get decompression handle for input stream");
    return;
  }
  firstFrame = frameDecoder->GetFrame(stream->Start());
  if (!firstFrame) {
    Tell("AVIStreamRead failed");
    frameDecoder.reset();
    return;
  }

  // The copy and the drawing surface: a 24-bit section whose first row in memory is the top row.
  // A size the file made up cannot make us reserve more than any picture needs.
  const std::int64_t copyBytes = std::int64_t{width} * height * 3;
  if (width > 0 && height > 0 && copyBytes <= gdi::DibSection::kMaxImageBytes)
    frameCopy.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(copyBytes)]);
  std::unique_ptr<gdi::DeviceContext> dc = gdi::DeviceContext::CreateCompatible();
  std::unique_ptr<gdi::DibSection> section =
      dc ? gdi::DibSection::Create(gdi::MakeHeader(width, -height, 24)) : nullptr;
  if (!frameCopy || !section || !section->Bits()) {
    Tell("Could not create dib section or memory allocation failure");
    return;
  }
  dc->SelectObject(section.get());

  std::unique_ptr<gdi::DrawDib> drawDib = gdi::DrawDib::Open();
  if (!drawDib) {
    Tell("Could not open draw dib library");
    return;
  }
  // Begin, Realize and End change nothing here (one to one, no palette to realise): the frame
  // the user sees is what Draw puts there. They keep the drawing session's order in one place.
  drawDib->Begin(dc.get(), 0, 0, firstFrame, 0, 0, 0);
  drawDib->Realize(dc.get(), false);
  drawDib->Draw(dc.get(), 0, 0, width, height, firstFrame, nullptr, 0, 0, width, height, gdi::DDF_JUSTDRAWIT);
  drawDib->End();
  drawDib.reset();

  // Read the picture back as blue-green-red bytes, top row first. The section's rows hold
  // exactly these bytes, so each row is copied whole rather than pixel by pixel.
  for (int y = 0; y < height; ++y)
    std::memcpy(frameCopy.get() + static_cast<size_t>(y) * width * 3, section->Row(y), static_cast<size_t>(width) * 3);

  dc.reset();
  section.reset();
  isLoaded = 1;
}

void SourceVideo::LoadOther(const char* chosenPath) {
  platform::Result<std::unique_ptr<media::VideoSource>> opened = media::VideoSource::Open(chosenPath);
  if (!opened) {
    // A file no reader takes does not open, and the previous source stays. A container that
    // opens but has no video stream, or none we decode, replaces it as such an AVI file would.
    if (opened.code() != codec::CODEC_E_NODECODER && opened.code() != media::MEDIA_E_NO_STREAM) {
      Tell(FormatText("Unable to open %s", chosenPath));
      return;
    }
    Reset();
    std::snprintf(path.data(), path.size(), "%s", chosenPath);
    if (opened.code() == media::MEDIA_E_NO_STREAM)
      Tell("Cannot get AVI file video stream number as stream number 0");
    else
      Tell("Cannot get decompression handle for input stream");
    return;
  }
  media::VideoSource& source = **opened;
  const media::VideoFacts& facts = source.Facts();
  if (static_cast<std::uint32_t>(facts.width) > kMaxSide || static_cast<std::uint32_t>(facts.height) > kMaxSide) {
    Tell("Could not create dib section or memory allocation failure");
    return;
  }
  // The previous source goes only now that the new file is known to open.
  Reset();
  width = facts.width;
  height = facts.height;
  std::snprintf(path.data(), path.size(), "%s", chosenPath);

  // The first frame as a packed DIB of our own, as a frame decoder would hand it over.
  const gdi::BitmapInfoHeader header = gdi::MakeHeader(width, height, 24);
  const std::int64_t stride = gdi::DibStride(width, 24);
  firstFrameOfOther.reset(new (std::nothrow) std::uint8_t[sizeof header + header.biSizeImage + codec::kPictureSlack]);
  frameCopy.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(width) * height * 3]);
  if (!firstFrameOfOther || !frameCopy) {
    Tell("Could not create dib section or memory allocation failure");
    return;
  }
  std::memcpy(firstFrameOfOther.get(), &header, sizeof header);
  std::uint8_t* rows = firstFrameOfOther.get() + sizeof header;
  std::int64_t time = 0;
  platform::Result<bool> got = source.Next(rows, stride, &time);
  if (!got || !*got) {
    Tell("AVIStreamRead failed");
    firstFrameOfOther.reset();
    return;
  }
  firstFrame = reinterpret_cast<const gdi::BitmapInfoHeader*>(firstFrameOfOther.get());
  // The copy: blue-green-red bytes, top row first (the DIB's last row in memory).
  for (int y = 0; y < height; ++y)
    std::memcpy(frameCopy.get() + static_cast<size_t>(y) * width * 3, rows + (height - 1 - y) * stride,
                static_cast<size_t>(width) * 3);
  isLoaded = 1;
}

void SourceVideo::PaintFirstFrame(gdi::DeviceContext* dc) const {
  if (!dc || isLoaded == 0) return;
  std::unique_ptr<gdi::DrawDib> drawDib = gdi::DrawDib::Open();
  if (!drawDib) return;
  drawDib->Draw(dc, 0, 0, width, height, firstFrame, nullptr, 0, 0, width, height, 0);
}
