// One frame as a mix makes it, for a front end that shows the result before the mix: the picture
// prepared and blended by the mix's own steps (PreparePicture, then imaging::PictureBlend), so
// that what is shown is what every frame of the output gets.
#pragma once

#include <cstdint>

#include "engine/mix_engine.h"
#include "platform/error.h"

namespace imaging {
class Bitmap;
}

namespace engine {

// Blends `picture` (null: nothing) over one frame where a mix with `placement` puts it, exactly as
// that mix blends it over each of its frames. The frame is frameWidth × frameHeight pixels of
// 24 bits (blue, green, red): its top row at `topRow`, each next row `stride` bytes further
// (negative for bottom-up rows). An Error (MIX_E_PICTURE) when the picture cannot be prepared, as
// the mix would fail: the frame is then left as it was.
platform::Status ComposePreviewFrame(const imaging::Bitmap* picture, const Placement& placement, int frameWidth,
                                     int frameHeight, std::uint8_t* topRow, std::int64_t stride);

}  // namespace engine
