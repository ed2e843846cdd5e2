#include "platform/ui/qt_dialog_services.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <memory>

#include "platform/codec/compressors.h"
#include "platform/ui/compression_dialog.h"
#include "platform/ui/ui_thread.h"

namespace ui {

namespace {

QMessageBox::Icon IconOf(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The toolkit's file dialog with the checks our callers rely on: Open takes only existing
// files; Save asks before it creates a file and (the toolkit's own question) before it
// replaces one; the folder must exist.
class ChooserDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList files = selectedFiles();
    if (acceptMode() != AcceptSave || files.isEmpty()) {
      QFileDialog::accept();
      return;
    }
    QFileInfo info(files.first());
    if (info.isDir()) {
      QFileDialog::accept();  // opens the folder
      return;
    }
    if (!QFileInfo(info.absolutePath()).isDir()) {
      QMessageBox::warning(this, windowTitle(),
                           tr("%1\nThe folder does not exist.\nPlease verify the correct path was given.")
                               .arg(info.absolutePath()));
      return;
    }
    if (!info.exists() &&
        QMessageBox::question(this, windowTitle(),
                              tr("%1 does not exist.\nDo you want to create it?").arg(info.fileName()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
      return;
    QFileDialog::accept();
  }
};

QString QtFilter(const FileFilter& filter) {
  // The description is shown as it is (the toolkit hides the pattern it appends); "*.*" means
  // every file, as it does on the system the filter texts come from.
  const QString pattern = filter.pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(filter.pattern);
  return QString::fromStdString(filter.description) + " (" + pattern + ")";
}

}  // namespace

int QtDialogServices::MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) {
  const bool yesNo = (type & MB_BUTTONMASK) == MB_YESNO;
  QPointer<QWidget> guardedOwner(owner);
  // A box with only OK asks nothing: when it cannot be shown now, it is shown later.
  return CallOnUiThread(
      [=]() {
        QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, guardedOwner.data());
        const int answer = box.exec();
        if (!yesNo) return IDOK;
        return answer == QMessageBox::Yes ? IDYES : IDNO;
      },
      yesNo ? IDNO : IDOK, yesNo ? UiCall::Answer : UiCall::Notice);
}

FileDialogResult QtDialogServices::FileDialog(const FileDialogRequest& request) {
  auto result = std::make_shared<FileDialogResult>();
  QPointer<QWidget> guardedOwner(request.owner);
  CallOnUiThread(
      [=]() {
        ChooserDialog dialog(guardedOwner.data(), QString::fromStdString(request.title));
        // Nothing is remembered between calls: the current folder, no name, the first filter.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setDirectory(QDir::currentPath());
        QStringList filters;
        for (const auto& f : request.filters) filters << QtFilter(f);
        dialog.setNameFilters(filters);
        if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
        if (request.mode == FileDialogMode::Save) {
          dialog.setAcceptMode(QFileDialog::AcceptSave);
          dialog.setFileMode(QFileDialog::AnyFile);
          // The toolkit adds it to a name without a dot, and asks about the name it makes.
          dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
        } else {
          dialog.setAcceptMode(QFileDialog::AcceptOpen);
          dialog.setFileMode(QFileDialog::ExistingFile);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
        std::string path = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
        if (path.size() > kMaxPathBytes) {
          result->extendedError = FNERR_BUFFERTOOSMALL;
          return 0;
        }
        result->accepted = true;
        result->path = std::move(path);
        return 0;
      },
      0);
  return *result;
}

bool QtDialogServices::SaveOptions(Window* owner, unsigned flags, codec::CompressOptions* options) {
  if (!options) return false;
  QPointer<QWidget> guardedOwner(owner);
  auto chosen = std::make_shared<codec::CompressOptions>(*options);
  const int accepted = CallOnUiThread(
      [=]() {
        CompressionDialog dialog(guardedOwner.data(), flags, codec::InstalledCompressors(), *chosen);
        if (dialog.exec() != QDialog::Accepted) return 0;
        *chosen = dialog.Options();
        return 1;
      },
      0);
  if (accepted) *options = *chosen;
  return accepted != 0;
}

}  // namespace ui
