/*
 * Runs ComputeCentredPosition over a table of window sizes, optional reference rectangles and
 * areas, and compares the left and top it returns with numbers worked out by hand.
 */
#include <gtest/gtest.h>

#include "app/place_centred.h"

namespace {

TEST(PlaceCentred, CentresOnTheReferenceAndKeepsInsideTheArea) {
  struct Case {
    const char* name;
    int width, height;
    std::optional<ui::Rect> reference;
    ui::Rect area;
    int left, top;
  };
  const ui::Rect screen{0, 0, 1280, 1024};
  // Centring over {1200, 950, 1280, 1024} gives left 1240 - 100 = 1140, whose right edge 1340
  // passes 1280, so 1080 is wanted. For the negative halves, -401 / 2 is -200, less 101 / 2 = 50,
  // is -250, where exact halves would give -251.
  const Case cases[] = {
      {"centred in the work area", 400, 300, std::nullopt, screen, 440, 362},
      {"odd sizes round towards zero", 401, 301, std::nullopt, {0, 0, 1281, 1025}, 440, 362},
      {"centred over an owner", 100, 50, ui::Rect{100, 100, 300, 200}, screen, 150, 125},
      {"pushed in from the right and bottom", 200, 200, ui::Rect{1200, 950, 1280, 1024}, screen, 1080, 824},
      {"pushed in from the left and top", 200, 200, ui::Rect{-100, -100, 20, 20}, screen, 0, 0},
      {"offset work area", 100, 100, std::nullopt, {500, 300, 900, 700}, 650, 450},
      {"negative work area", 100, 100, std::nullopt, {-800, -600, -200, -100}, -550, -400},
      {"negative halves round towards zero", 101, 101, ui::Rect{-301, -301, -100, -100}, {-1000, -1000, 0, 0}, -250, -250},
      {"work area smaller than the window", 500, 400, std::nullopt, {10, 20, 310, 220}, 10, 20},
      {"reference outside a small area", 50, 50, ui::Rect{900, 900, 1000, 1000}, {0, 0, 300, 300}, 250, 250},
  };
  for (const Case& c : cases) {
    CentredPosition p = ComputeCentredPosition(c.width, c.height, c.reference, c.area);
    EXPECT_EQ(p.left, c.left) << c.name;
    EXPECT_EQ(p.top, c.top) << c.name;
  }
}

}  // namespace
