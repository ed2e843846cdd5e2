// The Open top PNG command after the file choice, without the window: a view that records
// what the command asks of the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "overlay/overlay_image.h"
#include "overlay/overlay_view.h"
#include "platform/ui/scripted_dialogs.h"
#include "support/notices.h"
#include "support/temp_dir.h"

namespace overlay {
namespace {

using imagetest::Kind;

struct RecordingView : OverlayView {
  explicit RecordingView(OverlayImage& r) : record(r) {}
  void ShowPicture(const gdi::DibSection* picture) override {
    calls.push_back(picture ? "show picture" : "show nothing");
    // The control must let go of a picture before the record deletes it.
    if (!picture) {
      EXPECT_EQ(record.bitmap.get(), shown) << "the shown picture is already gone";
    }
    EXPECT_TRUE(!picture || picture == record.bitmap.get());
    shown = picture;
  }
  void UpdateLayout() override {
    calls.push_back("layout");
    laidOutWidth = record.width;
    laidOutHeight = record.height;
  }
  OverlayImage& record;
  std::vector<std::string> calls;
  const gdi::DibSection* shown = nullptr;
  int laidOutWidth = -1, laidOutHeight = -1;
};

std::u16string WidePath(const OverlayImage& record) { return std::u16string(record.widePath.data()); }

class OpenChosenFile : public testing::Test {
 protected:
  void SetUp() override { record.ResetForTests(); }
  void TearDown() override { record.ResetForTests(); }
  OverlayImage& record = OverlayImage::Instance();
  RecordingView view{record};
  testsupport::TempDir dir;
  ui::ScriptedDialogs dialogs;

  // The texts of the message boxes shown, each checked for the loader's caption and icon.
  std::vector<std::string> Messages() const { return testsupport::NoticeTexts(dialogs); }

  // A copy of a fixture under a plain ASCII name in the test's folder.
  std::string Copy(Kind kind, const std::string& name) {
    testsupport::WriteFile(dir.File(name), imagetest::FileBytes(imagetest::Image(kind)));
    return dir.File(name);
  }
  static std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }
};

TEST_F(OpenChosenFile, AFirstPictureIsShownRecordedAndLaidOut) {
  const std::string path = Copy(Kind::RgbaPng, "first.png");
  record.OpenChosenFile(path.c_str(), view);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"show picture", "layout"}));
  EXPECT_TRUE(Messages().empty());
  ASSERT_TRUE(record.bitmap);
  EXPECT_EQ(view.shown, record.bitmap.get());
  EXPECT_EQ(view.laidOutWidth, imagetest::kWidth);
  EXPECT_EQ(view.laidOutHeight, imagetest::kHeight);
  EXPECT_EQ(WidePath(record), Ascii(path));
}

TEST_F(OpenChosenFile, CancellingChangesNothing) {
  const std::string path = Copy(Kind::RgbaPng, "first.png");
  record.OpenChosenFile(path.c_str(), view);
  const gdi::DibSection* before = record.bitmap.get();
  view.calls.clear();
  record.OpenChosenFile(nullptr, view);
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(record.bitmap.get(), before);
  EXPECT_EQ(record.width, imagetest::kWidth);
  EXPECT_EQ(WidePath(record), Ascii(path));
}

TEST_F(OpenChosenFile, ASecondPictureReplacesTheFirst) {
  const std::string first = Copy(Kind::PalettePng, "first.png");
  const std::string second = imagetest::RgbaPicture(80, 60);
  record.OpenChosenFile(first.c_str(), view);
  view.calls.clear();
  record.OpenChosenFile(second.c_str(), view);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"show picture", "layout"}));
  ASSERT_TRUE(record.bitmap);
  EXPECT_EQ(record.bitmap->BitCount(), 32);
  EXPECT_EQ(view.shown, record.bitmap.get());
  EXPECT_EQ(view.laidOutWidth, 80);
  EXPECT_EQ(view.laidOutHeight, 60);
  EXPECT_EQ(WidePath(record), Ascii(second));
}

TEST_F(OpenChosenFile, AnUndecodableFileAfterAGoodOneKeepsTheGoodOne) {
  const std::string good = Copy(Kind::RgbaPng, "good.png");
  testsupport::WriteFile(dir.File("bad.png"), "this is not a picture");
  record.OpenChosenFile(good.c_str(), view);
  const gdi::DibSection* loaded = record.bitmap.get();
  view.calls.clear();
  record.OpenChosenFile(dir.File("bad.png").c_str(), view);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to open " + dir.File("bad.png")});
  // The loaded picture stays: recorded, shown, and the path the mix decodes it from.
  EXPECT_TRUE(view.calls.empty()) << "the view keeps its picture, and there is no layout";
  EXPECT_EQ(record.bitmap.get(), loaded);
  EXPECT_EQ(view.shown, loaded);
  EXPECT_EQ(record.width, imagetest::kWidth);
  EXPECT_EQ(record.height, imagetest::kHeight);
  EXPECT_EQ(WidePath(record), Ascii(good));

  // With nothing loaded, a failure leaves nothing loaded.
  record.ResetForTests();
  view.shown = nullptr;
  record.OpenChosenFile(dir.File("bad.png").c_str(), view);
  EXPECT_FALSE(record.bitmap);
  EXPECT_EQ(record.width, 0);
  EXPECT_TRUE(WidePath(record).empty());
}

TEST_F(OpenChosenFile, EveryPictureThatDoesNotLoadIsNamedInAMessage) {
  // A real picture under a name that is not UTF-8 cannot be handed to the decoder.
  const std::string notUtf8 = dir.File("logo-\xFF\xFE.png");
  testsupport::WriteFile(notUtf8, imagetest::FileBytes(imagetest::Image(Kind::RgbaPng)));
  ASSERT_EQ(mkdir(dir.File("folder.png").c_str(), 0700), 0);
  const std::string truncated = Copy(Kind::RgbaPng, "truncated.png");
  testsupport::WriteFile(truncated, testsupport::ReadFile(truncated).substr(0, 40));
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"broken", truncated},
                        {"missing", dir.File("gone.png")},
                        {"a folder, which cannot be read", dir.File("folder.png")},
                        {"not UTF-8", notUtf8}};
  for (const Case& c : cases) {
    const std::string good = Copy(Kind::RgbaPng, "good.png");
    record.OpenChosenFile(good.c_str(), view);
    ASSERT_TRUE(record.bitmap) << c.name;
    view.calls.clear();
    dialogs.ClearCalls();
    record.OpenChosenFile(c.path.c_str(), view);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to open " + c.path}) << c.name;
    // The picture loaded before stays loaded and shown, with its path; no layout.
    EXPECT_TRUE(view.calls.empty()) << c.name;
    EXPECT_TRUE(record.bitmap) << c.name;
    EXPECT_EQ(WidePath(record), Ascii(good)) << c.name;
  }
  // A cancelled choice still says nothing.
  dialogs.ClearCalls();
  record.OpenChosenFile(nullptr, view);
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

TEST_F(OpenChosenFile, APathOf259BytesWithNonAsciiCharactersFitsWidePath) {
  // The pieces in UTF-8 and UTF-16: two-, three- and four-byte characters (the last a
  // surrogate pair), padded with ASCII to exactly 259 bytes.
  const std::pair<std::string, std::u16string> pieces[] = {
      {"\xC3\xA9", u"\u00E9"}, {"\xE6\x97\xA5", u"\u65E5"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}};
  std::string narrow = dir.path() + "/";
  std::u16string wide = Ascii(narrow);
  const std::string file = "/logo.png";
  for (int i = 0; narrow.size() + 4 + file.size() <= 259 - 20 && i < 60; ++i) {
    narrow += pieces[i % 3].first;
    wide += pieces[i % 3].second;
  }
  while (narrow.size() + file.size() < 259) {
    narrow += 'a';
    wide += u'a';
  }
  ASSERT_EQ(mkdir(narrow.c_str(), 0700), 0);
  narrow += file;
  wide += Ascii(file);
  ASSERT_EQ(narrow.size(), 259u);
  testsupport::WriteFile(narrow, imagetest::FileBytes(imagetest::Image(Kind::RgbaPng)));

  record.OpenChosenFile(narrow.c_str(), view);
  ASSERT_TRUE(record.bitmap);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"show picture", "layout"}));
  ASSERT_LT(wide.size(), record.widePath.size());
  EXPECT_EQ(std::u16string(record.widePath.data(), wide.size()), wide);
  EXPECT_EQ(record.widePath[wide.size()], u'\0');
}

}  // namespace
}  // namespace overlay
