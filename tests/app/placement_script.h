// The Placement dialog as the app tests drive it: opened from the main dialog, scripted while it
// is up (it is modal), closed by the script.
#pragma once

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <functional>
#include <string>

#include "app/commands.h"
#include "app/main_dialog.h"
#include "app/placement_dialog.h"
#include "preview/dialog_layout.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace apptest {

// Runs Picture > Placement... with `act` run on the dialog once it is up; `act` must close it.
// False when no dialog came up.
inline bool WithPlacementDialog(MainDialog& dialog, const std::function<void(PlacementDialog*)>& act) {
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* placement = dynamic_cast<PlacementDialog*>(QApplication::activeModalWidget());
    if (!placement) return;
    shown = true;
    act(placement);
  });
  dialog.OnCommand(command::kPlacement);
  return shown;
}

// What the preview control shows, as blue-green-red bytes, top row first.
inline std::string PreviewBytes() {
  auto* preview = dynamic_cast<ui::PreviewSurface*>(ui::GetDlgItem(MainDialog::window, control::kPreview));
  if (!preview) return {};
  const QImage image = preview->Picture();
  std::string bytes;
  for (int y = 0; y < image.height(); ++y)
    bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), static_cast<size_t>(image.width()) * 3);
  return bytes;
}

}  // namespace apptest
