// Message boxes and Open/Save dialogs: one interface, a toolkit implementation for the program
// and a scripted one for tests. Callable from any thread; a call from another thread than the
// user-interface thread shows its dialog there, modal to its owner, and waits for the answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace codec {
struct CompressOptions;
}

namespace ui {

// Message box types: one button set ORed with one icon.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_BUTTONMASK = 0x0F;
inline constexpr unsigned MB_ICONMASK = 0xF0;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class FileDialogMode : std::uint8_t { Open = 1, Save = 2 };

struct FileFilter {
  std::string description;  // "AVI Files (*.avi)"
  std::string pattern;      // "*.avi"
};

struct FileDialogRequest {
  Window* owner = nullptr;
  std::vector<FileFilter> filters;  // the first one is selected
  std::string title;
  FileDialogMode mode = FileDialogMode::Open;
  // Save: the extension (without its dot) given to a name typed without one, before the dialog
  // asks whether to create or replace it; empty: none.
  std::string defaultExtension;
};

// The dialog's own failure codes.
inline constexpr std::uint32_t FNERR_BUFFERTOOSMALL = 0x3003;  // the chosen name is too long

struct FileDialogResult {
  bool accepted = false;          // false: cancelled, or failed when extendedError != 0
  std::string path;               // the full path, when accepted
  std::uint32_t extendedError = 0;
};

// What the compression dialog lets the user choose besides the compressor and its quality.
inline constexpr unsigned ICMF_CHOOSE_KEYFRAME = 0x1;  // a key frame every N frames
inline constexpr unsigned ICMF_CHOOSE_DATARATE = 0x2;  // a data rate

// Longest path, in bytes without the terminator, that a file dialog hands back.
inline constexpr std::size_t kMaxPathBytes = 259;

class DialogServices {
 public:
  virtual ~DialogServices() = default;

  // A modal message box owned by `owner`; returns IDOK, IDYES or IDNO.
  virtual int MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) = 0;

  // The Open or Save dialog. Open accepts only existing files; Save adds the request's default
  // extension to a name that has none, and asks before it creates a new file and before it
  // replaces an existing one; in both the folder must exist. A path of
  // more than kMaxPathBytes bytes fails with FNERR_BUFFERTOOSMALL.
  virtual FileDialogResult FileDialog(const FileDialogRequest& request) = 0;

  // The compression dialog, modal to `owner`: the installed compressors ("Full Frames
  // (Uncompressed)" first), the chosen one's quality, key-frame interval and data rate where it
  // honours them. It starts from `options` (zeroed: uncompressed) and fills them on OK; false
  // when the user cancels or closes it.
  virtual bool SaveOptions(Window* owner, unsigned flags, codec::CompressOptions* options) = 0;
};

// The services the program uses now: the toolkit's, unless a test installed others.
DialogServices& Dialogs();
// Installs `services` (null: back to the toolkit's). The caller keeps them alive meanwhile.
void SetDialogs(DialogServices* services);

}  // namespace ui
