// The picture as one mix draws it: a copy of its own (so that any number of mixes can share the
// caller's picture), scaled and faded once before the first frame, and where it goes.
#pragma once

#include <memory>

#include "engine/mix_engine.h"
#include "platform/error.h"

namespace imaging {
class Bitmap;
class PictureBlend;
}

namespace engine {

struct PlacedPicture {
  std::unique_ptr<imaging::Bitmap> bitmap;  // 32bppARGB, straight alpha; null: nothing to draw
  int x = 0;  // its top-left corner in the frame; may lie outside it (the drawing clips)
  int y = 0;
};

// The width a picture of `pictureWidth` pixels gets under `placement` in a frame `frameWidth`
// wide: its own unless a width (or a share of the frame's, rounded) is asked for; at least 1.
int ScaledWidth(const Placement& placement, int pictureWidth, int frameWidth);
// The height that keeps the aspect: pictureHeight × width / pictureWidth, rounded to the
// nearest pixel (halves up, as ffmpeg's `scale=W:-1`); at least 1.
int ScaledHeight(int pictureWidth, int pictureHeight, int width);

// The top-left corner of a width × height picture in a frame: the margins count from the
// anchor's corner towards the inside, or from the centre towards the bottom right.
void PlacePicture(const Placement& placement, int width, int height, int frameWidth, int frameHeight, int* x, int* y);

// Makes the mix's copy of `picture` (null: none) for frames of frameWidth × frameHeight. False
// when memory is lacking or the scaler refuses the size.
bool PreparePicture(const imaging::Bitmap* picture, const Placement& placement, int frameWidth, int frameHeight,
                    PlacedPicture* out);

// The picture made ready, once, to be blended where `placement` puts it over every frame of that
// size (null when there is no picture). An Error (MIX_E_PICTURE) when it cannot be prepared.
platform::Result<std::unique_ptr<imaging::PictureBlend>> PrepareBlend(const imaging::Bitmap* picture,
                                                                      const Placement& placement, int frameWidth,
                                                                      int frameHeight);

}  // namespace engine
