// What the scripted dialogs show of a loader's notices.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/scripted_dialogs.h"

namespace testsupport {

// The texts of the message boxes shown, in order, each checked to be a notice: the program's
// caption, the information icon and an OK button.
inline std::vector<std::string> NoticeTexts(const ui::ScriptedDialogs& dialogs) {
  std::vector<std::string> texts;
  for (const auto& box : dialogs.MessageBoxes()) {
    EXPECT_EQ(box.caption, "Kelvane");
    EXPECT_EQ(box.type, ui::MB_ICONINFORMATION | ui::MB_OK);
    texts.push_back(box.text);
  }
  return texts;
}

}  // namespace testsupport
