#include "platform/ui/scripted_dialogs.h"

#include "platform/ui/ui_thread.h"

namespace ui {

ScriptedDialogs::ScriptedDialogs() { SetDialogs(this); }
ScriptedDialogs::~ScriptedDialogs() { SetDialogs(nullptr); }

void ScriptedDialogs::AnswerMessageBox(int answer) {
  std::lock_guard lock(mutex_);
  messageAnswers_.push_back(answer);
}

void ScriptedDialogs::AnswerFileDialog(FileDialogResult result) {
  std::lock_guard lock(mutex_);
  fileAnswers_.push_back(std::move(result));
}

void ScriptedDialogs::AnswerSaveOptions(std::optional<codec::CompressOptions> answer) {
  std::lock_guard lock(mutex_);
  saveOptionsAnswers_.push_back(std::move(answer));
}

void ScriptedDialogs::OnCall(std::function<void(const Call&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<ScriptedDialogs::Call> ScriptedDialogs::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ScriptedDialogs::Call> ScriptedDialogs::MessageBoxes() const {
  std::lock_guard lock(mutex_);
  std::vector<Call> boxes;
  for (const auto& c : calls_)
    if (c.kind == Kind::MessageBox) boxes.push_back(c);
  return boxes;
}

void ScriptedDialogs::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void ScriptedDialogs::Record(const Call& call) {
  std::function<void(const Call&)> hook;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    hook = hook_;
  }
  if (hook) hook(call);
}

int ScriptedDialogs::MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) {
  Call call;
  call.kind = Kind::MessageBox;
  call.owner = owner;
  call.text = text;
  call.caption = caption;
  call.type = type;
  call.thread = std::this_thread::get_id();
  call.onUiThread = IsUiThread();
  Record(call);
  std::lock_guard lock(mutex_);
  if (!messageAnswers_.empty()) {
    int answer = messageAnswers_.front();
    messageAnswers_.pop_front();
    return answer;
  }
  return (type & MB_BUTTONMASK) == MB_YESNO ? IDYES : IDOK;
}

FileDialogResult ScriptedDialogs::FileDialog(const FileDialogRequest& request) {
  Call call;
  call.kind = Kind::FileDialog;
  call.owner = request.owner;
  call.text = request.title;
  call.file = request;
  call.thread = std::this_thread::get_id();
  call.onUiThread = IsUiThread();
  Record(call);
  std::lock_guard lock(mutex_);
  if (fileAnswers_.empty()) return FileDialogResult{};
  FileDialogResult answer = fileAnswers_.front();
  fileAnswers_.pop_front();
  return answer;
}

bool ScriptedDialogs::SaveOptions(Window* owner, unsigned flags, codec::CompressOptions* options) {
  Call call;
  call.kind = Kind::SaveOptions;
  call.owner = owner;
  call.text = "Video Compression";
  call.saveOptionsFlags = flags;
  call.thread = std::this_thread::get_id();
  call.onUiThread = IsUiThread();
  Record(call);
  std::lock_guard lock(mutex_);
  if (saveOptionsAnswers_.empty()) return true;
  const bool accepted = saveOptionsAnswers_.front().has_value();
  if (accepted) *options = std::move(*saveOptionsAnswers_.front());
  saveOptionsAnswers_.pop_front();
  return accepted;
}

}  // namespace ui
