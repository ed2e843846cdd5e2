/*
 * Lays out a fixed-size box in units of its own font and ends it through done(), with one code for
 * OK and another for reject().
 */
#include "app/about_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/app_icon.h"
#include "app/dialog_units.h"
#include "app/place_centred.h"

// The project's version, major.minor (set by the build from its one version number).
#ifndef KELVANE_ABOUT_VERSION
#error "the build defines KELVANE_ABOUT_VERSION"
#endif

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("About"));
  setFont(DialogUnits::DialogFont());
  // Measured from the font set just above, so setFont must come first; with a base width of 6,
  // X(187) is 1122 / 4, rounded to 281 pixels.
  const DialogUnits units(font());
  setFixedSize(units.X(187), units.Y(102));

  auto* group = new QGroupBox(this);
  group->setGeometry(units.ToPixels(7, 7, 115, 88));

  auto* icon = new QLabel(this);
  icon->setGeometry(units.ToPixels(55, 26, 20, 20));
  icon->setPixmap(AppIcon().pixmap(32, 32));
  icon->setObjectName(QStringLiteral("icon"));

  auto* text = new QLabel(QStringLiteral("kelvane Application v" KELVANE_ABOUT_VERSION), this);
  // Eight units down make one font height, so 32 leave room for the text to wrap.
  text->setGeometry(units.ToPixels(25, 57, 78, 32));
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text->setWordWrap(true);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(units.ToPixels(130, 81, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });

  PlaceCentred(this, owner);
  ok->setFocus();
}

// QDialog calls this for Esc and the close box; its own version would end with 0.
void AboutDialog::reject() { done(2); }
