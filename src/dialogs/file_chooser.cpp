#include "dialogs/file_chooser.h"

#include <cstdio>

const FileFilterList kAviFilter = {{"AVI Files (*.avi)", "*.avi"}, {"All files (*.*)", "*.*"}};
const FileFilterList kPngFilter = {{"PNG Files (*.png)", "*.png"}, {"All files (*.*)", "*.*"}};

std::optional<std::string> ChooseFile(ui::Window* owner, const FileFilterList& filter, const std::string& title,
                                      ChooseMode mode) {
  ui::FileDialogRequest request;
  request.owner = owner;
  request.filters = filter;
  request.title = title;
  request.mode = mode == ChooseMode::Save ? ui::FileDialogMode::Save : ui::FileDialogMode::Open;

  ui::FileDialogResult result = ui::Dialogs().FileDialog(request);

  if (!result.accepted && result.extendedError != 0) {
    // The same text in both modes: the dialog's failure code after "Error #".
    char text[256];
    std::snprintf(text, sizeof text, "%s%ld", "GetOpenFileName returned\nError #",
                  static_cast<long>(static_cast<std::int32_t>(result.extendedError)));
    ui::Dialogs().MessageBox(owner, text, "File selector error", ui::MB_ICONERROR | ui::MB_OK);
  }
  // Whatever the dialog covered is painted again.
  ui::InvalidateRect(owner);

  if (!result.accepted || result.path.empty()) return std::nullopt;
  return result.path;
}
