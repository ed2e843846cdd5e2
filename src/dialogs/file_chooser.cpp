#include "dialogs/file_chooser.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

const FileFilterList kAviFilter = {{"AVI Files (*.avi)", "*.avi"}, {"All files (*.*)", "*.*"}};
const FileFilterList kOpenVideoFilter = {
    {"AVI Files (*.avi)", "*.avi"},
    {"All videos", "*.avi *.mp4 *.m4v *.mov *.3gp *.mkv *.webm *.ts *.m2ts *.mts *.mpg *.mpeg *.vob *.flv *.wmv *.asf "
                   "*.ogv *.mxf"},
    {"All files (*.*)", "*.*"}};
// Every picture the imaging services decode here (the toolkit's readers and its image plugins).
const FileFilterList kPngFilter = {
    {"PNG Files (*.png)", "*.png"},
    {"All pictures", "*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff *.tga *.ico *.cur *.icns *.ppm *.pgm *.pbm "
                     "*.xpm *.xbm *.wbmp *.mng"},
    {"All files (*.*)", "*.*"}};

namespace {

void ReportDialogFailure(ui::Window* owner, std::uint32_t extendedError) {
  // The same text in both modes: the dialog's failure code after "Error #".
  char text[256];
  std::snprintf(text, sizeof text, "%s%ld", "GetOpenFileName returned\nError #",
                static_cast<long>(static_cast<std::int32_t>(extendedError)));
  ui::Dialogs().MessageBox(owner, text, "File selector error", ui::MB_ICONERROR | ui::MB_OK);
}

// "avi" of a first filter "*.avi"; none when it is no single extension ("*.*", "*.avi *.mp4").
std::string DefaultExtension(const FileFilterList& filter) {
  if (filter.empty()) return {};
  const std::string& pattern = filter.front().pattern;
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return {};
  const std::string extension = pattern.substr(2);
  if (extension.find_first_of("*?. ;") != std::string::npos) return {};
  return extension;
}

}  // namespace

std::optional<std::string> ChooseFile(ui::Window* owner, const FileFilterList& filter, const std::string& title,
                                      ChooseMode mode) {
  ui::FileDialogRequest request;
  request.owner = owner;
  request.filters = filter;
  request.title = title;
  request.mode = mode == ChooseMode::Save ? ui::FileDialogMode::Save : ui::FileDialogMode::Open;
  // A name saved without an extension gets the first filter's, as desktop programs give it.
  if (mode == ChooseMode::Save) request.defaultExtension = DefaultExtension(filter);

  ui::FileDialogResult result = ui::Dialogs().FileDialog(request);

  if (!result.accepted && result.extendedError != 0) ReportDialogFailure(owner, result.extendedError);
  // Whatever the dialog covered is painted again.
  ui::InvalidateRect(owner);

  if (!result.accepted || result.path.empty()) return std::nullopt;
  return result.path;
}

std::optional<std::string> TakeNamedFile(ui::Window* owner, const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Absolute and without "." or ".." steps, as the dialog names files; the name stays as typed
  // when the current folder is gone.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  const std::string named = error ? path : absolute.lexically_normal().string();
  if (named.size() > ui::kMaxPathBytes) {
    ReportDialogFailure(owner, ui::FNERR_BUFFERTOOSMALL);
    return std::nullopt;
  }
  return named;
}
