// main() for tests that need a QApplication: widgets, dialogs, image plugins.
// The platform comes from QT_QPA_PLATFORM (CTest sets "offscreen").
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The program's own start-up passes Qt nothing but its name; tests do the same.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  return RUN_ALL_TESTS();
}
