/*
 * Draws through a device context into an 8 by 6 section and checks the result pixel by pixel.
 * Surface ties the two together by selecting the section into the context, and Picture turns the
 * pixels back into text, so a test can compare its lines with a drawing.
 */
#include <gtest/gtest.h>

#include "platform/gdi/device_context.h"

namespace gdi {
namespace {

// The section is declared before the context, so it is destroyed after it and the context does not
// outlive the pixels it has selected.
struct Surface {
  std::unique_ptr<DibSection> section = DibSection::Create(MakeHeader(8, 6, 32));
  std::unique_ptr<DeviceContext> dc = DeviceContext::CreateCompatible();
  Surface() { dc->SelectObject(section.get()); }
  std::string Picture() const {
    std::string s;
    for (int y = 0; y < dc->Height(); ++y) {
      for (int x = 0; x < dc->Width(); ++x) s += dc->GetPixel(x, y) == RGB(0, 255, 0) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

// Each LineTo begins where the previous one ended, so a corner left out by one line is drawn by
// the next. The last line stops at (1,2), and (1,1) was already set by the first.
TEST(DeviceContext, LinesLeaveOutTheirEndPoint) {
  Surface s;
  s.dc->SelectPen(CreatePen(PS_SOLID, 1, RGB(0, 255, 0)));
  s.dc->MoveTo(1, 1);
  s.dc->LineTo(5, 1);  // (1,1)..(4,1)
  s.dc->LineTo(5, 4);  // (5,1)..(5,3)
  s.dc->LineTo(1, 4);  // (5,4)..(2,4)
  s.dc->LineTo(1, 1);  // (1,4)..(1,2)
  EXPECT_EQ(s.Picture(),
            "........\n"
            ".#####..\n"
            ".#...#..\n"
            ".#...#..\n"
            ".#####..\n"
            "........\n");
}

TEST(DeviceContext, LinesAreClippedToTheSection) {
  Surface s;
  s.dc->SelectPen(CreatePen(PS_SOLID, 1, RGB(0, 255, 0)));
  s.dc->MoveTo(-3, 2);
  s.dc->LineTo(20, 2);
  s.dc->MoveTo(6, -10);
  s.dc->LineTo(6, 100);
  EXPECT_EQ(s.Picture(),
            "......#.\n"
            "......#.\n"
            "########\n"
            "......#.\n"
            "......#.\n"
            "......#.\n");
}

TEST(DeviceContext, FillWhiteAndPixelReads) {
  Surface s;
  // From (6, 4) only columns 6 to 7 and rows 4 to 5 lie on the section; the rest of the fill is
  // cut off.
  s.dc->FillWhite(6, 4, 10, 10);
  EXPECT_EQ(s.dc->GetPixel(7, 5), RGB(255, 255, 255));
  EXPECT_EQ(s.dc->GetPixel(5, 5), RGB(0, 0, 0));
  EXPECT_EQ(s.dc->GetPixel(8, 0), CLR_INVALID);
  EXPECT_EQ(s.dc->GetPixel(0, -1), CLR_INVALID);
  s.dc->SetPixel(0, 0, RGB(255, 0, 0));
  EXPECT_EQ(s.section->Row(0)[2], 255);  // red is the third byte
  // A COLORREF keeps red in its lowest byte, the reverse of the pixel's order in memory.
  EXPECT_EQ(s.dc->GetPixel(0, 0), 0x000000FFu);
}

}  // namespace
}  // namespace gdi
