#include "app/main_dialog.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include "app/about_dialog.h"
#include "app/app_icon.h"
#include "app/commands.h"
#include "app/main_menu.h"
#include "app/main_dialog_widget.h"
#include "app/mix_job_control.h"
#include "app/place_centred.h"
#include "app/placement_dialog.h"
#include "dialogs/file_chooser.h"
#include "platform/avi/file_kind.h"
#include "dialogs/messages.h"
#include "mix/mix_command_line.h"
#include "mix/mixed_first_frame.h"
#include "mix/picture_placement.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "overlay/overlay_view.h"
#include "platform/ui/dialog_services.h"
#include "platform/ui/window.h"
#include "preview/dialog_layout.h"
#include "preview/source_video.h"

// What the Open top PNG command shows in the window: the picture control and the layout.
class OverlayControl : public overlay::OverlayView {
 public:
  explicit OverlayControl(MainDialog* dialog) : dialog_(dialog) {}

  void ShowPicture(const gdi::DibSection* picture) override {
    ui::SetImage(ui::GetDlgItem(MainDialog::window, control::kPicture), picture, HasAlpha(picture));
  }
  void UpdateLayout() override { dialog_->UpdateLayout(); }

 private:
  // A 32-bit picture carries alpha unless every fourth byte is 0 (a picture without alpha whose
  // unused bytes were left clear); then it is shown opaque.
  static bool HasAlpha(const gdi::DibSection* picture) {
    if (!picture || picture->BitCount() != 32) return false;
    for (int y = 0; y < picture->Height(); ++y) {
      const std::uint8_t* row = picture->Row(y);
      for (int x = 0; x < picture->Width(); ++x)
        if (row[x * 4 + 3] != 0) return true;
    }
    return false;
  }

  MainDialog* dialog_;
};

namespace {

enum class DroppedFile { Avi, Picture, Other };

// A video by its name or by its first bytes (so that a broken .avi gets the loader's own
// messages, and a video of any container opens as the source); a picture when Qt's image readers
// recognise it.
DroppedFile KindOf(const std::string& path) {
  const QString name = QString::fromStdString(path);
  if (!QFileInfo(name).isFile()) return DroppedFile::Other;
  if (QFileInfo(name).suffix().compare(QStringLiteral("avi"), Qt::CaseInsensitive) == 0) return DroppedFile::Avi;
  QFile file(name);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(256);
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "AVI ") return DroppedFile::Avi;
    const std::string kind =
        avi::FileKindOf(reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size()));
    if (avi::IsVideoContainerKind(kind)) return DroppedFile::Avi;
  }
  return QImageReader(name).canRead() ? DroppedFile::Picture : DroppedFile::Other;
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

}  // namespace

// Takes files dropped anywhere on the main window to the dialog. The files are only read, so
// the drop is always a copy: a file manager must never delete what it dragged here.
class DropTarget : public QObject {
 public:
  DropTarget(MainDialog* dialog, QWidget* window) : QObject(window), dialog_(dialog) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: break;
      case QEvent::DragLeave: return true;
      default: return false;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const std::vector<std::string> paths = LocalFiles(drop->mimeData());
    if (!dialog_->AcceptsDrop(paths) || !(drop->possibleActions() & Qt::CopyAction)) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (event->type() == QEvent::Drop) {
      // The drag ends first: the file manager is not held up by the loads and their boxes.
      QMetaObject::invokeMethod(
          this, [dialog = dialog_, paths] { dialog->OnDropFiles(paths); }, Qt::QueuedConnection);
    }
    return true;
  }

 private:
  MainDialog* dialog_;
};

ui::Window* MainDialog::window = nullptr;
QMenuBar* MainDialog::menu = nullptr;

MainDialog::MainDialog() : overlayControl_(std::make_unique<OverlayControl>(this)) {}

MainDialog::~MainDialog() {
  if (auto* loop = MessageLoop::ForCurrentThread()) {
    loop->RemoveKeyboardFilter(this);
    loop->RemoveIdleHandler(this);
  }
  // The handles go with the window.
  if (window == widget_.get()) {
    window = nullptr;
    menu = nullptr;
    StatusLine::control = nullptr;
    ui::SetMainWindow(nullptr);
  }
}

bool MainDialog::Create() {
  widget_ = std::make_unique<MainDialogWidget>(this);
  widget_->BuildControls();
  new DropTarget(this, widget_.get());  // the window owns it
  // Without its menu the dialog still runs: OnInitDialog's answer only says whether it has one.
  OnInitDialog();
  // The layout fits the window to small pictures, but never below the size it starts with.
  widget_->setMinimumSize(widget_->size());
  return true;
}

void MainDialog::Show(int showCommand) {
  if (showCommand == SW_SHOWMINIMIZED) widget_->showMinimized();
  else widget_->show();
}

bool MainDialog::OnInitDialog() {
  PlaceCentred(widget_.get());
  widget_->setWindowIcon(AppIcon());
  if (auto* loop = MessageLoop::ForCurrentThread()) {
    loop->AddKeyboardFilter(this);
    loop->AddIdleHandler(this);
  }
  window = widget_.get();
  ui::SetMainWindow(window);
  StatusLine::control = ui::GetDlgItem(window, control::kStatus);
  StatusLine::ClearFinalText();
  menu = widget_->LoadMenu();
  if (!menu) return false;
  widget_->setMenuBar(menu);
  return true;
}

void MainDialog::OnCommand(int id) {
  switch (id) {
    case command::kOpenMainAvi: OnOpenMainAvi(); break;
    case command::kOpenTopPng: OnOpenTopPng(); break;
    case command::kMix: OnMix(); break;
    case command::kStop: OnStop(); break;
    case command::kExit: OnExit(); break;
    case command::kAbout:
    case command::kAboutAlias: OnAbout(); break;
    case command::kPlacement: OnPlacement(); break;
    case command::kShowOnFrame: OnShowOnFrame(); break;
    case command::kOk: OnOk(); break;
    case command::kCancel: OnCancel(); break;
    default: break;
  }
}

int MainDialog::OnOpenMainAvi() {
  if (RefuseWhileMixWorkerRuns()) return 0;
  std::optional<std::string> path = ChooseFile(window, kOpenVideoFilter, "Open AVI", ChooseMode::Open);
  if (!path) return 0;
  SourceVideo::Instance().Load(path->c_str());
  UpdateLayout();  // whatever the load's outcome
  return 0;
}

int MainDialog::OpenMainAvi(const std::string& named) {
  if (RefuseWhileMixWorkerRuns()) return 0;
  std::optional<std::string> path = TakeNamedFile(window, named);
  if (!path) return 0;
  SourceVideo::Instance().Load(path->c_str());
  UpdateLayout();  // whatever the load's outcome
  return 0;
}

int MainDialog::OnOpenTopPng() {
  if (RefuseWhileMixWorkerRuns()) return 0;
  std::optional<std::string> path = ChooseFile(window, kPngFilter, "Open PNG", ChooseMode::Open);
  overlay::OverlayImage::Instance().OpenChosenFile(path ? path->c_str() : nullptr, *overlayControl_);
  return 0;
}

bool MainDialog::AcceptsDrop(const std::vector<std::string>& paths) const {
  if (paths.empty() || destroyed_ || MixJob::running.load() == 1) return false;
  int avis = 0, pictures = 0;
  for (const std::string& path : paths) {
    switch (KindOf(path)) {
      case DroppedFile::Avi: ++avis; break;
      case DroppedFile::Picture: ++pictures; break;
      case DroppedFile::Other: return false;
    }
  }
  // Grayed menu items refuse their files, as they refuse their commands.
  if (avis > 1 || pictures > 1) return false;
  if (avis && menu && !IsMenuItemEnabled(menu, command::kOpenMainAvi)) return false;
  if (pictures && menu && !IsMenuItemEnabled(menu, command::kOpenTopPng)) return false;
  return true;
}

int MainDialog::OnDropFiles(const std::vector<std::string>& paths) {
  if (!AcceptsDrop(paths) || RefuseWhileMixWorkerRuns()) return 0;
  // The source first, so that the picture's layout is made for it.
  for (DroppedFile kind : {DroppedFile::Avi, DroppedFile::Picture}) {
    for (const std::string& path : paths) {
      if (KindOf(path) != kind) continue;
      if (kind == DroppedFile::Avi) {
        SourceVideo::Instance().Load(path.c_str());
        UpdateLayout();  // whatever the load's outcome
      } else {
        overlay::OverlayImage::Instance().OpenChosenFile(path.c_str(), *overlayControl_);
      }
    }
  }
  return 0;
}

int MainDialog::OnMix() {
  if (!StartMixWorker()) return 0;
  UpdateLayout();
  return 0;
}

int MainDialog::OnStop() {
  MixJob::Finish(true);
  return 0;
}

// Exit, Enter and Esc end the program without a question, also during a mix; the job is
// stopped first, so that nothing the worker uses is released under it.
void MainDialog::OnExit() {
  MixJob::Finish(true);
  EndDialog(0);
}

void MainDialog::OnOk() {
  MixJob::Finish(true);
  EndDialog(1);
}

void MainDialog::OnCancel() {
  MixJob::Finish(true);
  EndDialog(2);
}

void MainDialog::OnAbout() {
  AboutDialog about(QApplication::activeWindow());
  about.exec();
}

int MainDialog::OnMove() {
  const SourceVideo& source = SourceVideo::Instance();
  // Screen coordinates 0,0 as in the layout: the outline appears only where the preview lies at
  // the screen's top-left corner; the repaint itself is what the user sees after a move.
  RepaintPreview(ui::GetDlgItem(window, control::kPreview), 0, 0, source, source.width, source.height,
                 mixedFrame_.get());
  return 0;
}

int MainDialog::OnClose() {
  if (MixJob::running.load() == 1 &&
      ShowMessage("Mix in progress. Do you really want to exit?", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDNO)
    return 0;
  MixJob::Finish(true);
  EndDialog(0);
  return 0;
}

int MainDialog::OnPlacement() {
  if (MixJob::running.load() == 1) return 0;  // grayed during a mix; the mix has its copy anyway
  const SourceVideo& source = SourceVideo::Instance();
  const overlay::OverlayImage& overlay = overlay::OverlayImage::Instance();
  trying_ = PicturePlacement::placement;
  UpdateLayout();
  PlacementDialog dialog(
      window, PicturePlacement::placement,
      PlacementDialog::Widths{overlay.bitmap ? overlay.width : 0, source.isLoaded == 1 ? source.width : 0},
      [](const engine::Placement& placement) { return WindowMixCommandLine(placement); },
      [this](const engine::Placement& placement) {
        trying_ = placement;
        RefreshPreview();
      },
      PreviewOnScreen());
  if (dialog.exec() == QDialog::Accepted) PicturePlacement::placement = dialog.Placement();
  trying_.reset();
  UpdateLayout();
  return 0;
}

QRect MainDialog::PreviewOnScreen() const {
  ui::Window* preview = ui::GetDlgItem(window, control::kPreview);
  if (!preview) return QRect();
  const ui::Rect r = ui::GetWindowRect(preview);
  return QRect(r.left, r.top, r.Width(), r.Height());
}

int MainDialog::OnShowOnFrame() {
  showOnFrame_ = !showOnFrame_;
  CheckMenuItem(menu, command::kShowOnFrame, showOnFrame_);
  UpdateLayout();
  return 0;
}

std::unique_ptr<gdi::DibSection> MainDialog::MakeMixedFrame() const {
  if (!showOnFrame_ && !trying_) return nullptr;
  return MixedFirstFrame(SourceVideo::Instance(), overlay::OverlayImage::Instance(),
                         trying_ ? *trying_ : PicturePlacement::placement);
}

void MainDialog::RefreshPreview() {
  const bool wasMixed = mixedFrame_ != nullptr;
  mixedFrame_ = MakeMixedFrame();
  if ((mixedFrame_ != nullptr) != wasMixed) {
    UpdateLayout();
    return;
  }
  OnMove();  // the same repaint
}

int MainDialog::UpdateLayout() {
  mixedFrame_ = MakeMixedFrame();
  // The picture is either on the frame or below it.
  if (ui::Window* picture = ui::GetDlgItem(window, control::kPicture)) picture->setVisible(!mixedFrame_);
  return LayOutDialog(window, SourceVideo::Instance(), overlay::OverlayImage::Instance(), mixedFrame_.get());
}

bool MainDialog::PreTranslateMessage(QObject* receiver, QEvent* event) {
  if (!widget_ || destroyed_ || event->type() != QEvent::KeyPress) return false;
  // Keys for the dialog's own window and its controls, menu bar included; an open menu is a
  // window of its own and keeps its keys.
  auto* targetWidget = qobject_cast<QWidget*>(receiver);
  auto* targetWindow = qobject_cast<QWindow*>(receiver);
  const bool ours = (targetWidget && targetWidget->window() == widget_.get()) ||
                    (targetWindow && targetWindow == widget_->windowHandle());
  if (!ours) return false;
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnCommand(command::kOk);
      return true;
    case Qt::Key_Escape:
      OnCommand(command::kCancel);
      return true;
    default:
      return false;
  }
}

// Nothing runs while the window is idle, so nothing happens between the user's commands; the
// handler stays registered so that idle work would have its one place.
bool MainDialog::OnIdle() { return false; }

void MainDialog::EndDialog(int exitCode) {
  if (!destroyed_) {
    destroyed_ = true;
    widget_->hide();
    widget_->setEnabled(false);
  }
  PostQuitMessage(exitCode);
}
