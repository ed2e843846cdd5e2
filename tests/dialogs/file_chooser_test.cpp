#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <thread>

#include "dialogs/file_chooser.h"
#include "platform/ui/qt_dialog_services.h"
#include "platform/ui/scripted_dialogs.h"
#include "platform/ui/ui_thread.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Counts the paint events of a widget.
struct PaintCounter : QObject {
  int paints = 0;
  // Returning false lets the event travel on, so the watched widget still paints itself.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class ChooseFileScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    // The restart means a test does not depend on whether an earlier one left the interface calls
    // shut down.
    ui::RestartUiCalls();
    owner.resize(200, 100);
    owner.show();
    owner.installEventFilter(&paints);
    // Painted once before the test: what it counts are the repaints that come after.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Being exposed does not prove that a paint event has arrived, so the first one is awaited
    // before the counter is reset; otherwise it could pass for the repaint a test looks for.
    ASSERT_TRUE(QTest::qWaitFor([this] { return paints.paints > 0; }, 30000));
    paints.paints = 0;
  }
  ui::ScriptedDialogs dialogs;
  QWidget owner;
  PaintCounter paints;
};

TEST_F(ChooseFileScripted, PassesOwnerFilterTitleAndModeAndReturnsTheChosenPath) {
  dialogs.AnswerFileDialog("/tmp/in.avi");
  dialogs.AnswerFileDialog("/tmp/out.avi");
  EXPECT_EQ(ChooseFile(&owner, kAviFilter, "Open AVI", ChooseMode::Open), "/tmp/in.avi");
  EXPECT_EQ(ChooseFile(&owner, kAviFilter, "Save AVI", ChooseMode::Save), "/tmp/out.avi");
  auto calls = dialogs.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file.owner, &owner);
  EXPECT_EQ(calls[0].file.title, "Open AVI");
  EXPECT_EQ(calls[0].file.mode, ui::FileDialogMode::Open);
  EXPECT_EQ(calls[1].file.title, "Save AVI");
  EXPECT_EQ(calls[1].file.mode, ui::FileDialogMode::Save);
  ASSERT_EQ(calls[1].file.filters.size(), 2u);
  EXPECT_EQ(calls[1].file.filters[1].pattern, "*.*");
  // Only a saved name gets an extension: an opened file is taken as it is named.
  EXPECT_EQ(calls[0].file.defaultExtension, "");
  EXPECT_EQ(calls[1].file.defaultExtension, "avi");
}

TEST_F(ChooseFileScripted, CancelGivesNothingShowsNothingAndRepaintsTheOwner) {
  // No answer is queued here, and the scripted dialog then acts as if the user had cancelled.
  EXPECT_EQ(ChooseFile(&owner, kPngFilter, "Open PNG", ChooseMode::Open), std::nullopt);
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
  // The repaint arrives through the event loop, so the test has to process events while it waits.
  EXPECT_TRUE(QTest::qWaitFor([this] { return paints.paints >= 1; }, 30000)) << "the owner was not repainted";
}

TEST_F(ChooseFileScripted, ADialogFailureIsReportedWithItsCodeInBothModes) {
  for (ChooseMode mode : {ChooseMode::Open, ChooseMode::Save}) {
    dialogs.ClearCalls();
    // Like a cancel, this result has no path; the nonzero error code alone makes ChooseFile show a
    // message box.
    dialogs.AnswerFileDialog(ui::FileDialogResult{false, "", ui::FNERR_BUFFERTOOSMALL});
    EXPECT_EQ(ChooseFile(&owner, kAviFilter, "Save AVI", mode), std::nullopt);
    auto boxes = dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The text names GetOpenFileName in Save mode too, and 12291 is the decimal value of
    // FNERR_BUFFERTOOSMALL.
    EXPECT_EQ(boxes[0].text, "GetOpenFileName returned\nError #12291");
    EXPECT_EQ(boxes[0].caption, "File selector error");
    EXPECT_EQ(boxes[0].type, ui::MB_ICONERROR | ui::MB_OK);
    EXPECT_EQ(boxes[0].owner, &owner);
  }
}

// The toolkit's real file dialog, driven like a person would; message boxes of the chooser itself
// still go to the script.
class RealFileDialog : public ui::ScriptedDialogs {
 public:
  ui::FileDialogResult FileDialog(const ui::FileDialogRequest& request) override {
    // The scripted result is dropped; this call just makes the request appear in Calls().
    ScriptedDialogs::FileDialog(request);  // recorded
    return real.FileDialog(request);
  }
  ui::QtDialogServices real;
};

class ChooseFileReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::RestartUiCalls();
    previous = QDir::currentPath();
    // Bare names such as "exists.avi" resolve against the current directory, so it is moved to the
    // temporary one. TearDown moves it back before the dir member is destroyed.
    QDir::setCurrent(QString::fromStdString(dir.path()));
    testsupport::WriteFile(dir.File("exists.avi"), "RIFF");
  }
  void TearDown() override { QDir::setCurrent(previous); }

  // Waits until a modal widget of type T is up, then runs `act` on it.
  template <typename T>
  static void When(std::function<void(T*)> act) {
    // The timer fires once an event loop runs, normally the one of the dialog opened next. When
    // has returned by then, so act is captured by copy; whatever act itself refers to must outlive
    // the dialog.
    QTimer::singleShot(20, [act] {
      // A dialog asked for by another thread may take a while under the sanitizers.
      if (QTest::qWaitFor([] { return qobject_cast<T*>(QApplication::activeModalWidget()) != nullptr; }, 30000))
        act(qobject_cast<T*>(QApplication::activeModalWidget()));
      else
        ADD_FAILURE() << "no " << T::staticMetaObject.className() << " came up";
    });
  }

  // Return is delivered synchronously: if it raises a message box, Type comes back only after that
  // box is closed. A handler for the box must therefore be scheduled before Type is called.
  static void Type(QFileDialog* d, const QString& text) {
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  TempDir dir;
  QString previous;
  RealFileDialog dialogs;
};

TEST_F(ChooseFileReal, OpenKeepsTheDialogUpForAMissingFileAndAcceptsAnExistingOne) {
  bool stayedOpen = false;
  QString warning;
  When<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Open AVI");
    EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(QString::fromStdString(dir.path())).canonicalPath());
    EXPECT_EQ(d->selectedNameFilter(), "AVI Files (*.avi)");
    When<QMessageBox>([&](QMessageBox* box) {
      warning = box->text();
      box->accept();
    });
    Type(d, "missing.avi");
    // Read between the two entries, because the second one closes the dialog.
    stayedOpen = d->isVisible();
    Type(d, "exists.avi");
  });
  std::optional<std::string> path = ChooseFile(nullptr, kAviFilter, "Open AVI", ChooseMode::Open);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(warning.contains("missing.avi")) << warning.toStdString();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::canonical(*path), std::filesystem::canonical(dir.File("exists.avi")));
}

// The names the file dialog lists in its folder, once it has read the folder.
QStringList Listed(QFileDialog* d) {
  auto* list = d->findChild<QListView*>("listView");
  if (!list) return {};
  QStringList names;
  const QModelIndex folder = list->rootIndex();
  for (int row = 0; row < list->model()->rowCount(folder); ++row)
    names << list->model()->index(row, 0, folder).data().toString();
  names.sort();
  return names;
}

// Open top PNG: PNG files first; then every picture the program reads (a JPEG, BMP or WebP logo),
// which the dialog lists without the other files.
TEST_F(ChooseFileReal, OpenPngListsPngsThenAllPicturesThenAllFiles) {
  for (const char* name : {"logo.png", "logo.jpg", "logo.bmp", "logo.webp", "notes.txt"})
    testsupport::WriteFile(dir.File(name), "x");
  QStringList filters, pngs, pictures;
  When<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    const auto listedNow = [&](const QStringList& want) { return QTest::qWaitFor([&] { return Listed(d) == want; }, 30000); };
    listedNow({"logo.png"});
    pngs = Listed(d);
    d->selectNameFilter(filters.value(1));
    listedNow({"logo.bmp", "logo.jpg", "logo.png", "logo.webp"});
    pictures = Listed(d);
    Type(d, "logo.webp");
  });
  std::optional<std::string> path = ChooseFile(nullptr, kPngFilter, "Open PNG", ChooseMode::Open);
  // (Each filter's text is its description, then the patterns, which the dialog does not show.)
  ASSERT_EQ(filters.size(), 3);
  EXPECT_TRUE(filters[0].startsWith("PNG Files (*.png) (")) << filters[0].toStdString();
  EXPECT_TRUE(filters[1].startsWith("All pictures (")) << filters[1].toStdString();
  EXPECT_TRUE(filters[2].startsWith("All files (*.*) (")) << filters[2].toStdString();
  EXPECT_EQ(pngs.join(' ').toStdString(), "logo.png");
  EXPECT_EQ(pictures.join(' ').toStdString(), "logo.bmp logo.jpg logo.png logo.webp");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::path(*path).filename().string(), "logo.webp");
}

// A name typed without an extension is saved as an AVI: the question and the path name it so.
TEST_F(ChooseFileReal, SaveAsksBeforeCreatingAndBeforeReplacing) {
  struct Case {
    const char* typed;
    const char* name;  // of the file asked about and chosen
    QMessageBox::StandardButton answer;
    bool chosen;
  };
  for (Case c : {Case{"new.avi", "new.avi", QMessageBox::Yes, true},
                 Case{"exists.avi", "exists.avi", QMessageBox::Yes, true},
                 Case{"new.avi", "new.avi", QMessageBox::No, false},
                 Case{"out-win", "out-win.avi", QMessageBox::Yes, true},
                 Case{"exists", "exists.avi", QMessageBox::Yes, true},
                 Case{"clip.v2", "clip.v2", QMessageBox::Yes, true}}) {
    SCOPED_TRACE(c.typed);
    QString question;
    When<QFileDialog>([&](QFileDialog* d) {
      When<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        box->button(c.answer)->click();
      });
      Type(d, c.typed);
      if (d->isVisible()) d->reject();  // answered No: the dialog is still up; cancel it
    });
    std::optional<std::string> path = ChooseFile(nullptr, kAviFilter, "Save AVI", ChooseMode::Save);
    EXPECT_TRUE(question.startsWith(c.name)) << question.toStdString();
    EXPECT_EQ(path.has_value(), c.chosen);
    if (path) {
      EXPECT_EQ(std::filesystem::path(*path).filename().string(), c.name);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.avi")));  // the chooser creates nothing
  EXPECT_FALSE(std::filesystem::exists(dir.File("out-win.avi")));
}

TEST_F(ChooseFileReal, APathLongerThan259BytesFailsWithTheBufferError) {
  // 259 bytes fit; 260 do not.
  std::string base = dir.path() + "/";
  // Pads the folder path to 254 bytes. With a base of 20 bytes, 234 letters are added; "/a.av"
  // then makes 259 and "/ab.av" 260. The base must be shorter than 254 bytes, or the unsigned
  // subtraction wraps.
  std::string folder = base + std::string(254 - base.size(), 'd');
  std::filesystem::create_directory(folder);
  const std::string fits = folder + "/a.av";   // 259 bytes
  const std::string tooLong = folder + "/ab.av";  // 260 bytes
  ASSERT_EQ(fits.size(), 259u);
  // Both files exist, so the length of the path is the only difference between the two passes.
  for (const std::string& p : {fits, tooLong}) testsupport::WriteFile(p, "x");
  for (const std::string& p : {fits, tooLong}) {
    dialogs.ClearCalls();
    When<QFileDialog>([&](QFileDialog* d) { Type(d, QString::fromStdString(p)); });
    std::optional<std::string> path = ChooseFile(nullptr, kAviFilter, "Open AVI", ChooseMode::Open);
    if (p.size() <= 259) {
      EXPECT_EQ(path, p);
      EXPECT_TRUE(dialogs.MessageBoxes().empty());
    } else {
      EXPECT_EQ(path, std::nullopt);
      auto boxes = dialogs.MessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "GetOpenFileName returned\nError #12291");
    }
  }
}

TEST_F(ChooseFileReal, FromAnotherThreadTheDialogRunsOnTheInterfaceThreadAndTheCallerWaits) {
  std::atomic<bool> done{false};
  // Not atomic, yet safe to share: the worker writes it before it sets done, and this thread reads
  // it after join.
  std::optional<std::string> path;
  bool dialogOnUiThread = false;
  When<QFileDialog>([&](QFileDialog* d) {
    dialogOnUiThread = d->thread() == QApplication::instance()->thread() && ui::IsUiThread();
    EXPECT_FALSE(done.load());  // the worker is still waiting
    Type(d, "exists.avi");
  });
  std::thread worker([&] {
    path = ChooseFile(nullptr, kAviFilter, "Save AVI", ChooseMode::Save);
    done = true;
  });
  // The worker's "replace it?" question comes up too; answer it.
  When<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  // Waiting here runs the event loop that shows the dialog and fires both timers. Joining at once
  // would block this thread while the worker waits for it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
  worker.join();
  EXPECT_TRUE(dialogOnUiThread);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::path(*path).filename(), "exists.avi");
}

TEST_F(ChooseFileReal, AWaitingCallerIsReleasedWhenTheInterfaceShutsDown) {
  std::atomic<bool> done{false};
  // Starts with a value, so the nullopt checked below must have come from ChooseFile.
  std::optional<std::string> path = "unset";
  std::thread worker([&] {
    path = ChooseFile(nullptr, kAviFilter, "Save AVI", ChooseMode::Save);
    done = true;
  });
  // A plain sleep processes no events; QTest::qWaitFor would run the queued call and open the
  // dialog.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the call is queued, nobody runs it
  EXPECT_FALSE(done.load());
  ui::ShutdownUiCalls();
  worker.join();
  EXPECT_EQ(path, std::nullopt);
  // Calls are accepted again before events are processed, so the stale call must stay silent
  // because it was already answered, not because the interface is shut down.
  ui::RestartUiCalls();
  QCoreApplication::processEvents();  // the queued call finds itself answered and shows nothing
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
