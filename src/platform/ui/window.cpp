#include "platform/ui/window.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/ui/controls.h"
#include "platform/ui/ui_thread.h"

namespace ui {

namespace {

const char* const kControlIdProperty = "kelvaneControlId";

// Texts handed over from other threads, by window; the last one wins.
std::mutex g_textMutex;
// An entry means that a task to deliver it is posted or about to be. The raw pointer serves only
// as the key; the QPointer tells whether the widget still exists.
std::map<Window*, std::pair<QPointer<QWidget>, std::string>> g_pendingTexts;
WindowTextObserver g_textObserver;

// GetWindowText tests the same cases in the same order, so a text is read back from where it was
// written. For widgets that declare a "text" property, such as buttons, the last case changes the
// visible text.
void ApplyText(Window* window, const std::string& text) {
  const QString qtext = QString::fromStdString(text);
  if (auto* label = dynamic_cast<QLabel*>(window)) {
    label->setText(qtext);
  } else if (window->isWindow()) {
    window->setWindowTitle(qtext);
  } else {
    window->setProperty("text", qtext);
  }
}

// Frame extents of a top-level window: (left, top) of the client area within the frame, and
// the frame's extra width and height.
struct Frame {
  int left = 0, top = 0, extraWidth = 0, extraHeight = 0;
};

// For example, a frame at (100,100) of 816x639 around an inner area at (108,131) of 800x600 gives
// left 8, top 31, extraWidth 16 and extraHeight 39.
Frame FrameOf(const QWidget* top) {
  const QRect outer = top->frameGeometry(), inner = top->geometry();
  return Frame{inner.x() - outer.x(), inner.y() - outer.y(), outer.width() - inner.width(),
               outer.height() - inner.height()};
}

std::atomic<Window*> g_mainWindow{nullptr};

}  // namespace

// The acquire load pairs with the release store below, so a thread that sees the pointer also sees
// what was written before it was stored.
Window* MainWindow() { return g_mainWindow.load(std::memory_order_acquire); }
void SetMainWindow(Window* window) { g_mainWindow.store(window, std::memory_order_release); }

Window* GetDlgItem(Window* dialog, int id) {
  if (!dialog) return nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (GetControlId(child) == id) return child;
  }
  return nullptr;
}

void SetControlId(Window* control, int id) { control->setProperty(kControlIdProperty, id); }

// 0 is also the result for a control without a number, so GetDlgItem with id 0 matches the first
// unnumbered descendant.
int GetControlId(const Window* control) {
  QVariant v = control->property(kControlIdProperty);
  return v.isValid() ? v.toInt() : 0;
}

Rect GetWindowRect(const Window* window) {
  if (window->isWindow()) {
    QRect r = window->frameGeometry();
    // Computed from the width and height because QRect::right() and bottom() are inclusive, while
    // Rect's edges are exclusive.
    return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
  }
  QPoint topLeft = window->mapToGlobal(QPoint(0, 0));
  return Rect{topLeft.x(), topLeft.y(), topLeft.x() + window->width(), topLeft.y() + window->height()};
}

namespace {

// Sizes a top-level window's inner area (its frame excluded) as asked, within the screen: the
// client area's surface takes the size asked for, the window no more than the screen's
// available area, and a window that has to be cut is moved inside that area.
void ResizeInsideScreen(Window* window, const Frame& frame, QSize inner) {
  auto* client = window->findChild<ClientArea*>();
  if (client && client->Surface()) {
    if (window->layout()) window->layout()->activate();  // the client area where it lies now
    // Whatever the window holds besides its client area (the menu bar) keeps its size.
    const QSize around = window->size() - client->size();
    client->Surface()->resize((inner - around).expandedTo(QSize(0, 0)));
  }
  const QScreen* screen = window->screen();
  if (!screen) {
    window->resize(inner);
    return;
  }
  const QRect area = screen->availableGeometry();
  const QSize room(std::max(1, area.width() - frame.extraWidth), std::max(1, area.height() - frame.extraHeight));
  if (inner.width() <= room.width() && inner.height() <= room.height()) {
    window->resize(inner);
    return;
  }
  window->resize(inner.boundedTo(room));
  const QRect outer = window->frameGeometry();
  QPoint at = outer.topLeft();
  if (outer.right() > area.right()) at.setX(std::max(area.left(), area.right() + 1 - outer.width()));
  if (outer.bottom() > area.bottom()) at.setY(std::max(area.top(), area.bottom() + 1 - outer.height()));
  if (at.x() < area.left()) at.setX(area.left());
  if (at.y() < area.top()) at.setY(area.top());
  if (at != outer.topLeft()) window->move(at);
}

// Sizes a top-level window within the screen, as above; then the client area's surface fills at
// least what the window shows of it: a window held at a larger size (its minimum) shows its
// controls whole, not cut where a smaller surface ends.
void ResizeWithinScreen(Window* window, const Frame& frame, QSize inner) {
  ResizeInsideScreen(window, frame, inner);
  auto* client = window->findChild<ClientArea*>();
  if (!client || !client->Surface()) return;
  if (window->layout()) window->layout()->activate();
  client->Surface()->resize(client->Surface()->size().expandedTo(client->viewport()->size()));
}

}  // namespace

void SetWindowPos(Window* window, int x, int y, int width, int height, unsigned flags) {
  if (window->isWindow()) {
    const Frame frame = FrameOf(window);
    // Sizing comes before moving because it may shift the window into the screen; a position given
    // by the caller then has the last word.
    if (!(flags & SWP_NOSIZE))
      ResizeWithinScreen(window, frame,
                         QSize(std::max(0, width - frame.extraWidth), std::max(0, height - frame.extraHeight)));
    if (!(flags & SWP_NOMOVE)) window->move(x, y);  // a window's position includes its frame
    if (!(flags & SWP_NOZORDER)) window->raise();
    if (!(flags & (SWP_NOZORDER | SWP_NOACTIVATE)) && window->isVisible()) window->activateWindow();
    return;
  }
  if (!(flags & SWP_NOSIZE)) window->resize(std::max(0, width), std::max(0, height));
  if (!(flags & SWP_NOMOVE)) window->move(x, y);
  if (!(flags & SWP_NOZORDER)) window->raise();
}

void ScrollToOrigin(Window* window) {
  if (!window) return;
  if (auto* client = window->window()->findChild<ClientArea*>()) {
    client->horizontalScrollBar()->setValue(0);
    client->verticalScrollBar()->setValue(0);
  }
}

int SizingBorderWidth(const Window* window) { return FrameOf(window->window()).left; }

void SetWindowText(Window* window, const std::string& text) {
  WindowTextObserver observer;
  {
    std::lock_guard lock(g_textMutex);
    observer = g_textObserver;
  }
  // Runs on a copy with the lock released, so the observer may set texts or replace itself. It
  // comes before the null check and so sees calls without a window too.
  if (observer) observer(window, text);
  if (!window) return;
  if (IsUiThread()) {
    {
      std::lock_guard lock(g_textMutex);
      g_pendingTexts.erase(window);  // an older text from another thread must not come after this one
    }
    ApplyText(window, text);
    return;
  }
  // Only the first text since the last delivery posts a task; later ones replace the waiting
  // string. If "a", "b" and "c" arrive before the interface thread gets there, one task runs and
  // shows "c".
  bool post = false;
  {
    std::lock_guard lock(g_textMutex);
    auto it = g_pendingTexts.find(window);
    if (it == g_pendingTexts.end()) {
      g_pendingTexts.emplace(window, std::make_pair(QPointer<QWidget>(window), text));
      post = true;
    } else {
      it->second.second = text;
    }
  }
  if (post) {
    const bool posted = PostToUiThread([window] {
      std::pair<QPointer<QWidget>, std::string> pending;
      {
        std::lock_guard lock(g_textMutex);
        auto it = g_pendingTexts.find(window);
        // Nothing is left when the interface thread has set a text itself, or when an earlier task
        // already took the newer text.
        if (it == g_pendingTexts.end()) return;
        pending = std::move(it->second);
        // Erased under the same lock that took the text, so a text set from now on finds no entry
        // and posts its own task instead of being lost.
        g_pendingTexts.erase(it);
      }
      if (pending.first) ApplyText(pending.first, pending.second);
    });
    if (!posted) {  // nobody will take it: later texts must not wait behind it
      std::lock_guard lock(g_textMutex);
      g_pendingTexts.erase(window);
    }
  }
}

std::string GetWindowText(const Window* window) {
  if (auto* label = dynamic_cast<const QLabel*>(window)) return label->text().toStdString();
  if (window->isWindow()) return window->windowTitle().toStdString();
  return window->property("text").toString().toStdString();
}

void SetWindowTextObserver(WindowTextObserver observer) {
  std::lock_guard lock(g_textMutex);
  g_textObserver = std::move(observer);
}

void InvalidateRect(Window* window) {
  if (!window) return;
  if (IsUiThread()) {
    window->update();
    return;
  }
  // The request may outlive the widget, so the task checks a QPointer. After shutdown the post is
  // refused and the repaint is dropped.
  QPointer<QWidget> guarded(window);
  PostToUiThread([guarded] {
    if (guarded) guarded->update();
  });
}

gdi::DeviceContext* GetDC(Window* window) {
  auto* preview = dynamic_cast<PreviewSurface*>(window);
  return preview ? preview->BeginDrawing() : nullptr;
}

// Pairs with a GetDC that returned a context; a null one is ignored, so EndDrawing is not called
// for a drawing that never began.
void ReleaseDC(Window* window, gdi::DeviceContext* dc) {
  auto* preview = dynamic_cast<PreviewSurface*>(window);
  if (preview && dc) preview->EndDrawing();
}

void SetImage(Window* control, const gdi::DibSection* bitmap, bool alpha) {
  if (auto* box = dynamic_cast<PictureBox*>(control)) box->SetBitmap(bitmap, alpha);
}

}  // namespace ui
