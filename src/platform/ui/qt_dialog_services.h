// The toolkit's message boxes and file dialogs.
#pragma once

#include "platform/ui/dialog_services.h"

namespace ui {

class QtDialogServices : public DialogServices {
 public:
  int MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) override;
  FileDialogResult FileDialog(const FileDialogRequest& request) override;
  bool SaveOptions(Window* owner, unsigned flags, codec::CompressOptions* options) override;
};

}  // namespace ui
