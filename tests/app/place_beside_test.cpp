#include <gtest/gtest.h>

#include "app/place_beside.h"

namespace {

// A dialog of 500 × 350 (its frame included) beside windows on a 1280 × 1024 and a 1280 × 800
// screen.
TEST(PlaceBeside, BesideTheWindowWhereThereIsRoomElseLeavingThePreviewInView) {
  struct Case {
    const char* name;
    QRect area, window, preview;
    QPoint at;
  };
  const QRect tall(0, 0, 1280, 1024), wide(0, 0, 1280, 800);
  const Case cases[] = {
      {"right of the window", tall, {100, 100, 400, 300}, {112, 130, 320, 240}, {512, 100}},
      {"slid up along its right side", tall, {100, 800, 400, 200}, {112, 830, 320, 120}, {512, 674}},
      {"left, where the right has no room", tall, {700, 100, 400, 300}, {712, 130, 320, 240}, {188, 100}},
      {"below, where neither side has", wide, {300, 50, 700, 300}, {312, 80, 640, 240}, {300, 362}},
      {"above, where nothing else has", wide, {300, 400, 700, 300}, {312, 430, 640, 240}, {300, 38}},
      // The window centred on a 1280 × 800 screen: no side has room, and right of the preview, over
      // the window's empty part, the dialog hides none of it.
      {"over the window, not the preview", wide, {347, 222, 585, 356}, {359, 252, 320, 240}, {780, 222}},
      // A preview as large as the screen: below hides the least of it.
      {"hiding the least of the preview", wide, {0, 0, 1280, 800}, {12, 30, 1256, 700}, {0, 450}},
      {"a dialog larger than the screen", {0, 0, 400, 300}, {0, 0, 400, 300}, {0, 0, 400, 300}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceBeside(c.area, c.window, c.preview, QSize(500, 350)), c.at) << c.name;
  }
}

}  // namespace
