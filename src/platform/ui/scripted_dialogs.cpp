/*
 * Stands in for real dialogs: a call is described in a record, logged, and answered from the front
 * of a queue filled beforehand, one queue for each kind of dialog. A public dialog method builds
 * the record, then either answers in the calling thread or, when Routed says so, hands it to the
 * interface thread through CallOnUiThread. Both ways end in the same private method, which logs
 * first and takes the answer second. One mutex guards the queues, the log, the hook and the
 * routing switch.
 */
#include "platform/ui/scripted_dialogs.h"

#include "platform/ui/ui_thread.h"

namespace ui {

namespace {

ScriptedDialogs::Call Describe(ScriptedDialogs::Kind kind, Window* owner) {
  ScriptedDialogs::Call call;
  call.kind = kind;
  call.owner = owner;
  return call;
}

}  // namespace

ScriptedDialogs::ScriptedDialogs() { SetDialogs(this); }
// Clearing the flag makes closures still queued for the interface thread return without touching
// this object; they share ownership of the flag, so it outlives the object.
ScriptedDialogs::~ScriptedDialogs() {
  *alive_ = false;
  SetDialogs(nullptr);
}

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

void ScriptedDialogs::Record(Call call) {
  call.thread = std::this_thread::get_id();  // the thread that answers
  call.onUiThread = IsUiThread();
  // The hook is copied under the lock and run after it is released, so it may call back into this
  // object, even to queue the answer for the very dialog being shown, without deadlocking on the
  // mutex.
  std::function<void(const Call&)> hook;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    hook = hook_;
  }
  if (hook) hook(call);
}

bool ScriptedDialogs::Routed() const {
  std::lock_guard lock(mutex_);
  return onUiThread_ && !IsUiThread();
}

void ScriptedDialogs::AnswerOnUiThread(bool on) {
  std::lock_guard lock(mutex_);
  onUiThread_ = on;
}

int ScriptedDialogs::MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) {
  Call call = Describe(Kind::MessageBox, owner);
  call.text = text;
  call.caption = caption;
  call.type = type;
  // A Yes/No box needs its answer, so an unserved call gets IDNO, unlike the IDYES of an empty
  // script. Other boxes go as notices: the caller may continue with IDOK and the box is logged
  // later.
  const bool yesNo = (type & MB_BUTTONMASK) == MB_YESNO;
  if (Routed())
    return CallOnUiThread([this, call, alive = alive_] { return *alive ? AnswerMessageBox(call) : IDOK; },
                          yesNo ? IDNO : IDOK, yesNo ? UiCall::Answer : UiCall::Notice);
  return AnswerMessageBox(call);
}

int ScriptedDialogs::AnswerMessageBox(const Call& call) {
  Record(call);
  std::lock_guard lock(mutex_);
  if (!messageAnswers_.empty()) {
    int answer = messageAnswers_.front();
    messageAnswers_.pop_front();
    return answer;
  }
  return (call.type & MB_BUTTONMASK) == MB_YESNO ? IDYES : IDOK;
}

FileDialogResult ScriptedDialogs::FileDialog(const FileDialogRequest& request) {
  Call call = Describe(Kind::FileDialog, request.owner);
  call.text = request.title;
  call.file = request;
  if (Routed()) {
    // CallOnUiThread carries only an int, so the result travels in an object the closure co-owns;
    // if the work never runs, it stays default-constructed.
    auto result = std::make_shared<FileDialogResult>();
    CallOnUiThread(
        [this, call, result, alive = alive_] {
          if (*alive) *result = AnswerFileDialog(call);
          return 0;
        },
        0);
    return *result;
  }
  return AnswerFileDialog(call);
}

FileDialogResult ScriptedDialogs::AnswerFileDialog(const Call& call) {
  Record(call);
  std::lock_guard lock(mutex_);
  if (fileAnswers_.empty()) return FileDialogResult{};
  FileDialogResult answer = fileAnswers_.front();
  fileAnswers_.pop_front();
  return answer;
}

bool ScriptedDialogs::SaveOptions(Window* owner, unsigned flags, codec::CompressOptions* options) {
  Call call = Describe(Kind::SaveOptions, owner);
  call.text = "Video Compression";
  call.saveOptionsFlags = flags;
  if (Routed()) {
    // The closure fills a copy, so the caller's options change only on acceptance, and in the
    // calling thread.
    auto chosen = std::make_shared<codec::CompressOptions>(*options);
    const bool accepted = CallOnUiThread(
        [this, call, chosen, alive = alive_] { return *alive && AnswerSaveOptions(call, chosen.get()) ? 1 : 0; }, 0);
    if (accepted) *options = *chosen;
    return accepted;
  }
  return AnswerSaveOptions(call, options);
}

bool ScriptedDialogs::AnswerSaveOptions(const Call& call, codec::CompressOptions* options) {
  Record(call);
  std::lock_guard lock(mutex_);
  // An empty queue accepts and leaves the options as they are; a queued nullopt means Cancel and
  // is used up too.
  if (saveOptionsAnswers_.empty()) return true;
  const bool accepted = saveOptionsAnswers_.front().has_value();
  if (accepted) *options = std::move(*saveOptionsAnswers_.front());
  saveOptionsAnswers_.pop_front();
  return accepted;
}

}  // namespace ui
