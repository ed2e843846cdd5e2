// The Placement dialog: where the mix puts the picture (a corner or the centre, and the margins
// from it), how strongly (its opacity) and how wide; and the kelvane-mix command line that makes
// the same mix, to copy. Every change is told at once, so that the preview can follow it. OK and
// Enter keep the placement; Cancel, Esc and the close box go back to the one it started with.
#pragma once

#include <QDialog>
#include <QRect>

#include <functional>
#include <string>

#include "engine/mix_engine.h"

class QComboBox;
class QPlainTextEdit;
class QSpinBox;

class PlacementDialog : public QDialog {
 public:
  // What the width choices convert between, so that changing how the width is given does not
  // move the picture: its own width and the frame's, in pixels (0: none loaded).
  struct Widths {
    int picture = 0;
    int frame = 0;
  };
  using CommandLine = std::function<std::string(const engine::Placement&)>;
  using Changed = std::function<void(const engine::Placement&)>;

  // Modal to `owner` and beside it, showing `start`: where the screen has no room beside the
  // owner, it still leaves `preview` (screen coordinates; empty: the whole owner) in view as far
  // as it can.
  PlacementDialog(QWidget* owner, const engine::Placement& start, Widths widths, CommandLine commandLine,
                  Changed changed, const QRect& preview = QRect());

  // The placement as the dialog shows it now.
  engine::Placement Placement() const;

  // The controls, for tests.
  QComboBox* positionBox() const { return position_; }
  QSpinBox* marginXSpin() const { return marginX_; }
  QSpinBox* marginYSpin() const { return marginY_; }
  QSpinBox* opacitySpin() const { return opacity_; }
  QComboBox* widthBox() const { return widthMode_; }
  QSpinBox* widthSpin() const { return width_; }
  QPlainTextEdit* commandLineText() const { return commandLine_; }

  // How the width is given, in the order the width box lists them.
  enum WidthMode { kOwnSize = 0, kPixels = 1, kPercent = 2 };

 private:
  void ShowWidthMode(int mode);
  void OnChange();

  Widths widths_;
  CommandLine commandLineOf_;
  Changed changed_;
  QComboBox* position_ = nullptr;
  QSpinBox* marginX_ = nullptr;
  QSpinBox* marginY_ = nullptr;
  QSpinBox* opacity_ = nullptr;
  QComboBox* widthMode_ = nullptr;
  QSpinBox* width_ = nullptr;
  QPlainTextEdit* commandLine_ = nullptr;
  int shownWidthMode_ = kOwnSize;
};
