// Dialog services for tests: every call is recorded (what it showed, on which thread) and
// answered from a script instead of by a person. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/codec/compressors.h"
#include "platform/ui/dialog_services.h"

namespace ui {

class ScriptedDialogs : public DialogServices {
 public:
  enum class Kind { MessageBox, FileDialog, SaveOptions };

  struct Call {
    Kind kind = Kind::MessageBox;
    Window* owner = nullptr;
    std::string text;      // message box text, or the file dialog's title
    std::string caption;   // message box caption
    unsigned type = 0;     // message box type
    FileDialogRequest file;
    unsigned saveOptionsFlags = 0;  // the compression dialog's flags
    std::thread::id thread;
    bool onUiThread = false;
  };

  // Installs itself for its lifetime.
  ScriptedDialogs();
  ~ScriptedDialogs() override;

  // Answers, used in order; without one a message box answers IDOK (IDYES for Yes/No) and a
  // file dialog is cancelled.
  void AnswerMessageBox(int answer);
  void AnswerFileDialog(FileDialogResult result);
  void AnswerFileDialog(const std::string& path) { AnswerFileDialog(FileDialogResult{true, path, 0}); }

  // The compression dialog's answer: the options chosen, or nothing for Cancel. Without one it
  // is confirmed as it opens (the options it was given).
  void AnswerSaveOptions(std::optional<codec::CompressOptions> answer);

  // Answered on the user-interface thread, the way the toolkit's dialogs are: a call from another
  // thread waits for that thread (and gets its fallback when the interface thread cannot serve
  // it). Off by default: calls are answered at once in the calling thread.
  void AnswerOnUiThread(bool on);

  // Runs in the thread that answers when a dialog is "shown", before it is answered.
  void OnCall(std::function<void(const Call&)> hook);

  std::vector<Call> Calls() const;
  std::vector<Call> MessageBoxes() const;
  void ClearCalls();

  int MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) override;
  FileDialogResult FileDialog(const FileDialogRequest& request) override;
  bool SaveOptions(Window* owner, unsigned flags, codec::CompressOptions* options) override;

 private:
  void Record(Call call);
  int AnswerMessageBox(const Call& call);
  FileDialogResult AnswerFileDialog(const Call& call);
  bool AnswerSaveOptions(const Call& call, codec::CompressOptions* options);
  bool Routed() const;

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::deque<int> messageAnswers_;
  std::deque<FileDialogResult> fileAnswers_;
  std::deque<std::optional<codec::CompressOptions>> saveOptionsAnswers_;
  std::function<void(const Call&)> hook_;
  bool onUiThread_ = false;
  // Work queued for the interface thread may run after this object is gone (a notice shown
  // late): it checks this first. Read and written on the interface thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
