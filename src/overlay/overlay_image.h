// The overlay image record: the one picture the user chose to stamp over every frame. The
// Open top PNG command fills it (on the UI thread, never during a mix); the layout reads
// `bitmap`, `width` and `height`, the frame compositor `width` and `height`, and the mix worker
// decodes the file again from `widePath`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdi/dib_section.h"
#include "platform/result.h"

namespace overlay {

// Result codes of the loader: the platform's (0 is success).
using platform::E_FAIL;
using platform::E_OUTOFMEMORY;
using platform::HRESULT;
using platform::S_OK;

// UTF-16 units of `widePath`, its NUL included.
inline constexpr std::size_t kWidePathUnits = 261;

class OverlayView;

struct OverlayImage {
  // The picture as a bottom-up DIB section (positive height), or none; present exactly when
  // width and height are not 0.
  std::unique_ptr<gdi::DibSection> bitmap;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // NUL-terminated path of the file last loaded successfully; empty until then. A failed load
  // leaves it naming the previous file although that picture is gone.
  std::array<char16_t, kWidePathUnits> widePath{};

  // The process-wide record. The program touches it at start-up, so that it holds the imaging
  // services from start to exit; destroying it gives them up (and so stops them).
  static OverlayImage& Instance();

  OverlayImage();
  ~OverlayImage();
  OverlayImage(const OverlayImage&) = delete;
  OverlayImage& operator=(const OverlayImage&) = delete;

  // Decodes the image file at `path` (narrow text, UTF-8) into `bitmap`, `width` and `height`.
  // 0 on success; E_FAIL when the imaging services cannot start, the path cannot be converted
  // or does not fit `widePath`, the file cannot be decoded, the DIB section cannot be made or
  // filled; E_OUTOFMEMORY when memory for the palette is lacking. A failed load leaves the
  // record as it found it. `widePath` is not touched.
  HRESULT LoadFromFile(const char* path);

  // Deletes the bitmap and empties the record; `widePath` is kept.
  void Clear();

  // The Open top PNG command once the user has chosen a file (null: the choice was cancelled,
  // and nothing changes). On success `widePath` names the file, the view shows the new bitmap
  // and lays the window out. On failure a message names the file and the record, `widePath`
  // and the view keep the picture loaded before, if any; the window is not laid out again.
  void OpenChosenFile(const char* chosenPath, OverlayView& view);

  // At exit: deletes the bitmap and gives up the record's hold on the imaging services. Safe
  // to call twice.
  void Release();

  // Back to the state of program start, for tests: empty, `widePath` empty, the imaging
  // services stopped and held again.
  void ResetForTests();

 private:
  bool holdsImaging_ = false;
};

}  // namespace overlay
