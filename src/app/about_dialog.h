// The About box: the program's name and version, its icon and an OK button.
#pragma once

#include <QDialog>

class AboutDialog : public QDialog {
 public:
  // Centred over `owner` (the active window when it was asked for), inside the work area.
  explicit AboutDialog(QWidget* owner);

  // Every way out ends the box with a command number: OK and Enter with 1, Esc and the close
  // box with 2.
  void reject() override;
};
