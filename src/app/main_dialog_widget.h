// The toolkit's window behind the main dialog: it hands its close and move messages and its
// menu commands to MainDialog.
#pragma once

#include <QMainWindow>

class MainDialog;
class QMenuBar;

class MainDialogWidget : public QMainWindow {
 public:
  explicit MainDialogWidget(MainDialog* dialog);

  // Builds the controls of the dialog template, in dialog units of the dialog font.
  void BuildControls();
  // The menu; null when it could not be made.
  QMenuBar* LoadMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  MainDialog* dialog_;
};
