/*
 * Lets the user edit where the picture sits on the frame, its opacity and its width, and reports
 * each edit as it is made. The constructor builds the controls, fills them from the starting
 * placement and only then connects their signals, so the filling itself reports nothing. After
 * that an edit ends in OnChange, which reads the controls back through Placement(), rewrites the
 * command line text and calls the owner's callback. One number box serves pixels and percent
 * alike, so a change of width mode first passes through ShowWidthMode, which converts the number;
 * shownWidthMode_ remembers which unit the box holds.
 */
#include "app/placement_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/dialog_units.h"
#include "app/place_beside.h"
#include "app/place_centred.h"

namespace {

// In the order the position box lists them.
constexpr engine::Anchor kAnchors[] = {engine::Anchor::TopLeft, engine::Anchor::TopRight, engine::Anchor::BottomLeft,
                                       engine::Anchor::BottomRight, engine::Anchor::Center};

// kelvane-mix's limits, within which every frame (at most 16384 pixels a side) fits.
constexpr int kMaxMargin = 16384;
constexpr int kMaxPixels = 16384;
constexpr int kMaxPercent = 1000;

// Beside its owner (app/place_beside.h), leaving the owner's `preview` in view; centred over the
// owner when it has no screen.
void PlaceNextTo(QWidget* dialog, QWidget* owner, const QRect& preview) {
  const QScreen* screen = owner ? owner->screen() : nullptr;
  if (!screen) {
    PlaceCentred(dialog, owner);
    return;
  }
  const QRect main = owner->frameGeometry();
  // Its frame is not there before it is shown: room for one is kept.
  constexpr int kFrame = 32;
  // An empty preview makes the whole window the part to keep in view. The frame allowance enlarges
  // only the size used for the search: a dialog of 400 x 300 is placed as 432 x 332.
  dialog->move(PlaceBeside(screen->availableGeometry(), main, preview.isEmpty() ? main : preview & main,
                           dialog->size() + QSize(kFrame, kFrame)));
}

QSpinBox* NewSpin(QWidget* parent, int low, int high, const QString& suffix) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(low, high);
  spin->setSuffix(suffix);
  spin->setAccelerated(true);
  return spin;
}

}  // namespace

// `commandLine` must be callable, as it is called unchecked here and on every change; `changed`
// may be empty.
PlacementDialog::PlacementDialog(QWidget* owner, const engine::Placement& start, Widths widths,
                                 CommandLine commandLine, Changed changed, const QRect& preview)
    : QDialog(owner), widths_(widths), commandLineOf_(std::move(commandLine)), changed_(std::move(changed)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Placement"));
  setFont(DialogUnits::DialogFont());

  position_ = new QComboBox(this);
  // Same order as kAnchors: the index chosen here is used to look up the anchor there.
  for (const char* name : {"Top left", "Top right", "Bottom left", "Bottom right", "Centre"})
    position_->addItem(QString::fromUtf8(name));
  marginX_ = NewSpin(this, -kMaxMargin, kMaxMargin, QStringLiteral(" px"));
  marginY_ = NewSpin(this, -kMaxMargin, kMaxMargin, QStringLiteral(" px"));
  opacity_ = NewSpin(this, 0, 100, QStringLiteral(" %"));
  widthMode_ = new QComboBox(this);
  // The order must match the values of kOwnSize, kPixels and kPercent, which are compared with
  // this box's index.
  for (const char* name : {"Own size", "Pixels", "Percent of the frame"}) widthMode_->addItem(QString::fromUtf8(name));
  width_ = NewSpin(this, 1, kMaxPixels, QStringLiteral(" px"));
  auto* widthRow = new QHBoxLayout;
  widthRow->addWidget(widthMode_);
  widthRow->addWidget(width_);

  commandLine_ = new QPlainTextEdit(this);
  commandLine_->setReadOnly(true);
  commandLine_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  commandLine_->setTabChangesFocus(true);
  commandLine_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const DialogUnits units(font());
  commandLine_->setMinimumWidth(units.X(260));
  // Room for four lines, the frame above and below, and 8 pixels to spare: with a line spacing of
  // 15 and a frame of 1 that is 60 + 2 + 8 = 70.
  commandLine_->setFixedHeight(commandLine_->fontMetrics().lineSpacing() * 4 + 2 * commandLine_->frameWidth() + 8);

  // Mnemonics of their own: none is another's, nor the buttons'.
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Position:"), position_);
  form->addRow(QStringLiteral("Margin &X:"), marginX_);
  form->addRow(QStringLiteral("Margin &Y:"), marginY_);
  form->addRow(QStringLiteral("Opaci&ty:"), opacity_);
  // The row's field is a layout, which cannot be a label's buddy, so the label is made by hand and
  // its mnemonic leads to the mode box.
  auto* widthLabel = new QLabel(QStringLiteral("&Width:"), this);
  widthLabel->setBuddy(widthMode_);
  form->addRow(widthLabel, widthRow);
  auto* commandLabel = new QLabel(QStringLiteral("kelvane-mix command &line for the same mix:"), this);
  commandLabel->setBuddy(commandLine_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(commandLabel);
  layout->addWidget(commandLine_);
  layout->addWidget(buttons);

  // What the placement says, before anything is told.
  const auto anchor = std::find(std::begin(kAnchors), std::end(kAnchors), start.anchor);
  position_->setCurrentIndex(anchor == std::end(kAnchors) ? 0 : static_cast<int>(anchor - std::begin(kAnchors)));
  marginX_->setValue(start.marginX);
  marginY_->setValue(start.marginY);
  opacity_->setValue(std::clamp(start.opacityPercent, 0, 100));
  // A pixel width wins when both widths are set; with neither above zero the picture keeps its own
  // size.
  shownWidthMode_ = start.pictureWidth > 0 ? kPixels : start.pictureWidthPercent > 0 ? kPercent : kOwnSize;
  widthMode_->setCurrentIndex(shownWidthMode_);
  if (shownWidthMode_ == kPercent) {
    width_->setRange(1, kMaxPercent);
    width_->setSuffix(QStringLiteral(" %"));
    width_->setValue(start.pictureWidthPercent);
  } else {
    width_->setValue(shownWidthMode_ == kPixels ? start.pictureWidth : std::max(1, widths_.picture));
  }
  width_->setEnabled(shownWidthMode_ != kOwnSize);
  // Nothing is connected yet, so the first text has to be set directly.
  commandLine_->setPlainText(QString::fromStdString(commandLineOf_(Placement())));

  connect(position_, &QComboBox::currentIndexChanged, this, [this] { OnChange(); });
  for (QSpinBox* spin : {marginX_, marginY_, opacity_, width_})
    connect(spin, &QSpinBox::valueChanged, this, [this] { OnChange(); });
  connect(widthMode_, &QComboBox::currentIndexChanged, this, [this](int mode) { ShowWidthMode(mode); });

  // The size must be settled first, because the placing reads it.
  adjustSize();
  PlaceNextTo(this, owner, preview);
  position_->setFocus();
}

// At most one of the two width fields is written; for the own size both keep their defaults,
// whatever the disabled number box shows.
engine::Placement PlacementDialog::Placement() const {
  engine::Placement p;
  const int index = position_->currentIndex();
  p.anchor = index >= 0 && index < static_cast<int>(std::size(kAnchors)) ? kAnchors[index] : engine::Anchor::TopLeft;
  p.marginX = marginX_->value();
  p.marginY = marginY_->value();
  p.opacityPercent = opacity_->value();
  if (widthMode_->currentIndex() == kPixels) p.pictureWidth = width_->value();
  if (widthMode_->currentIndex() == kPercent) p.pictureWidthPercent = width_->value();
  return p;
}

// Converts by way of pixels: on a frame 640 wide, 25 % gives (16000 + 50) / 100 = 160 pixels, and
// 160 pixels give 25 % again.
void PlacementDialog::ShowWidthMode(int mode) {
  // The width the picture has now, in pixels; 0 when that is not known (nothing loaded).
  int pixels = 0;
  if (shownWidthMode_ == kOwnSize) pixels = widths_.picture;
  else if (shownWidthMode_ == kPixels) pixels = width_->value();
  else if (widths_.frame > 0) pixels = (widths_.frame * width_->value() + 50) / 100;
  {
    // One change, told once below.
    const QSignalBlocker quiet(width_);
    if (mode == kPercent) {
      // Narrowing the range can change the value by itself: 1920 pixels would be cut to 1000 and,
      // with signals on, reported as 1000 %.
      width_->setRange(1, kMaxPercent);
      width_->setSuffix(QStringLiteral(" %"));
      width_->setValue(pixels > 0 && widths_.frame > 0
                           ? std::clamp(static_cast<int>(std::lround(100.0 * pixels / widths_.frame)), 1, kMaxPercent)
                           : 25);
    } else {
      width_->setRange(1, kMaxPixels);
      width_->setSuffix(QStringLiteral(" px"));
      width_->setValue(pixels > 0 ? std::min(pixels, kMaxPixels) : 100);
    }
  }
  width_->setEnabled(mode != kOwnSize);
  // Updated only now, since the conversion above needs the old unit.
  shownWidthMode_ = mode;
  OnChange();
}

// Runs before OK or Cancel is chosen, so what the callback receives is still provisional.
void PlacementDialog::OnChange() {
  const engine::Placement placement = Placement();
  commandLine_->setPlainText(QString::fromStdString(commandLineOf_(placement)));
  if (changed_) changed_(placement);
}
