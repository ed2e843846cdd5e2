/*
 * Keeps one record per source, found by its index, and turns each change to it into bars, JSON
 * lines or plain text. The reporting calls lock, update the record and pass it to private helpers;
 * these take no lock, and as the mutex is not recursive they must not call the reporting calls
 * back. A file is expected to go through start, frames, audio chunks and finish, with the summary
 * once after the last file. Bars are replaced by erasing as many lines as the last draw counted,
 * so other terminal text has to go between an erase and a redraw.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "cli/json_line.h"
#include "cli/text_forms.h"

namespace cli {

namespace {

// Limits only the unforced redraws that frames and audio chunks ask for; a start, a finish or a
// message draws at once.
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr auto kJsonEvery = std::chrono::milliseconds(250);

double SecondsSince(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
  return std::chrono::duration<double>(now - start).count();
}

bool IsFinished(FileOutcome outcome) { return outcome != FileOutcome::Pending && outcome != FileOutcome::Running; }

}  // namespace

Progress::Progress(ProgressMode mode, const std::vector<std::string>& sources, const std::vector<std::string>& outputs,
                   std::FILE* out, std::FILE* err)
    : mode_(mode), out_(out), err_(err), batchStart_(Clock::now()) {
  // Plain lines are mode None with plain_ set, so a None that the caller asked for stays
  // distinguishable and prints less.
  if (mode_ == ProgressMode::Auto) {
    const bool terminal = isatty(fileno(err_));
    mode_ = terminal ? ProgressMode::Bar : ProgressMode::None;
    plain_ = !terminal;
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    File f;
    f.source = sources[i];
    f.output = i < outputs.size() ? outputs[i] : std::string();
    files_.push_back(f);
  }
}

std::string Progress::Label(const File& f) const {
  if (f.counts.outcome == FileOutcome::Done && !f.warnings.empty()) return "done, with warnings";
  return OutcomeName(f.counts.outcome);
}

void Progress::Json(size_t index, const char* event, Clock::time_point now) {
  const File& f = files_[index];
  JsonLine line;
  line.Text("event", event).Text("file", f.source).Text("output", f.output);
  line.Integer("frame", f.counts.frame).Integer("total", f.counts.total);
  if (f.counts.outcome == FileOutcome::Running) {
    // The start event passes the start time itself as now, so seconds is 0 there and the guard
    // below avoids a division by zero.
    const double seconds = SecondsSince(f.start, now);
    const double fps = seconds > 0 ? static_cast<double>(f.counts.frame) / seconds : 0;
    // With 50 of 200 frames made in 2 s, fps is 25 and eta is 150 / 25 = 6 s. During audio eta is
    // 0, as no frames are left; without a rate or a total there is no estimate, hence NAN.
    const double eta = f.counts.audioChunk > 0 ? 0
                       : fps > 0 && f.counts.total > 0 ? static_cast<double>(f.counts.total - f.counts.frame) / fps
                                                       : NAN;
    line.Decimal("fps", fps).Decimal("eta", eta).Text("phase", f.counts.audioChunk > 0 ? "audio" : "video");
    if (f.counts.audioChunk > 0) line.Integer("audio_chunk", f.counts.audioChunk);
  } else {
    line.Decimal("seconds", f.seconds);
  }
  line.Text("outcome", OutcomeName(f.counts.outcome));
  if (IsFinished(f.counts.outcome)) {
    if (!f.reason.empty()) line.Text("reason", f.reason);
    line.TextList("warnings", f.warnings);
  }
  std::fputs(line.Line().c_str(), out_);
  std::fflush(out_);
}

void Progress::EraseBars() {
  // Moves the cursor up over the drawn lines and clears from there to the end of the screen. The
  // count must match what is on screen: too high and it would eat earlier output, too low and old
  // bars would remain.
  if (drawnLines_ > 0) std::fprintf(err_, "\033[%dA\033[J", drawnLines_);
  drawnLines_ = 0;
}

void Progress::DrawBars(bool force) {
  const auto now = Clock::now();
  if (!force && now - lastDraw_ < kRedraw) return;
  lastDraw_ = now;
  EraseBars();
  // One column short of the terminal: a line as wide as it leaves the cursor there, and some
  // terminals wrap then.
  winsize size {};
  // An 80-column terminal gives 79. The 200 serves where no size can be had, as when bars were
  // asked for but the stream is not a terminal.
  const size_t width = ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1u : 200u;
  std::string block;
  std::vector<FileCounts> counts;
  for (const File& f : files_) {
    // Every file's counts go into the total line, though only running files get a bar of their
    // own.
    counts.push_back(f.counts);
    if (f.counts.outcome != FileOutcome::Running) continue;
    block += FileBarLine(QuoteName(f.source), f.counts, SecondsSince(f.start, now), width) + "\033[K\n";
    ++drawnLines_;
  }
  block += TotalBarLine(counts, SecondsSince(batchStart_, now), width) + "\033[K\n";
  ++drawnLines_;
  std::fputs(block.c_str(), err_);
  std::fflush(err_);
}

void Progress::Say(std::FILE* stream, const std::string& text) {
  if (mode_ == ProgressMode::Bar) EraseBars();
  // The erase sits in err_, while the text may go to another stream; without this flush the text
  // could reach the terminal first and then be wiped.
  std::fflush(err_);
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
  if (mode_ == ProgressMode::Bar) DrawBars(true);
}

void Progress::FileLine(const File& f) {
  const std::string source = QuoteName(f.source);
  std::string line = Label(f);
  // Pads short labels so that the names line up: "done" gets four spaces, while "done, with
  // warnings" is longer and stays whole.
  if (line.size() < 8) line.resize(8, ' ');
  if (f.counts.outcome == FileOutcome::Done) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " (%ld frames, %.1f s)", f.counts.frame, f.seconds);
    line += " " + source + " -> " + QuoteName(f.output) + numbers;
  } else {
    line += " " + source + ": " + OneLine(f.reason);
  }
  std::fputs((line + "\n").c_str(), err_);
}

void Progress::Started(size_t index) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  f.counts.outcome = FileOutcome::Running;
  f.start = Clock::now();
  if (mode_ == ProgressMode::Json) Json(index, "start", f.start);
  else if (mode_ == ProgressMode::Bar) DrawBars(true);
}

void Progress::Frame(size_t index, long n, long total) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  // Counts finished frames: n = 1 gives 0, n = 51 gives 50.
  f.counts.frame = std::max(0L, n - 1);  // n is the frame about to be made
  f.counts.total = total;
  const auto now = Clock::now();
  if (mode_ == ProgressMode::Json) {
    if (now - f.lastJson >= kJsonEvery) {
      f.lastJson = now;
      Json(index, "progress", now);
    }
  } else if (mode_ == ProgressMode::Bar) {
    DrawBars(false);
  }
}

void Progress::AudioChunk(size_t index, long n) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  // Audio follows the last frame, so the file counts as fully mixed. From here the fps in JSON
  // sinks, as the frame count stands still while the time runs on.
  f.counts.frame = f.counts.total;
  const bool first = f.counts.audioChunk == 0;
  f.counts.audioChunk = n;
  const auto now = Clock::now();
  if (mode_ == ProgressMode::Json) {
    // The first chunk always: a wrapper learns that the frames are done and the audio begins.
    if (first || now - f.lastJson >= kJsonEvery) {
      f.lastJson = now;
      Json(index, "progress", now);
    }
  } else if (mode_ == ProgressMode::Bar) {
    DrawBars(false);
  }
}

void Progress::Note(size_t index, const std::string& text) {
  std::lock_guard lock(mutex_);
  const File& f = files_[index];
  if (mode_ == ProgressMode::Json) {
    std::fputs(JsonLine().Text("event", "note").Text("file", f.source).Text("text", text).Line().c_str(), out_);
    std::fflush(out_);
  } else if (mode_ == ProgressMode::Bar || plain_) {
    Say(out_, "note: " + QuoteName(f.source) + " " + OneLine(text) + "\n");
  }
}

void Progress::Warning(size_t index, const std::string& text) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  // Kept as well as printed: the label and the JSON end event read this list, so a warning has to
  // come before the file's finish to appear in that event.
  f.warnings.push_back(text);
  // Not progress: said whatever the mode, --progress none included.
  Say(err_, "kelvane-mix: warning: " + QuoteName(f.source) + ": " + OneLine(text) + "\n");
}

void Progress::Finished(size_t index, FileOutcome outcome, const std::string& reason, long frames) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  const auto now = Clock::now();
  // Must precede the change of outcome below. A file that finishes without having started, such as
  // a skipped one, keeps 0 seconds.
  if (f.counts.outcome == FileOutcome::Running) f.seconds = SecondsSince(f.start, now);
  f.counts.outcome = outcome;
  f.counts.frame = frames;
  f.reason = reason;
  if (f.reason.empty() && outcome == FileOutcome::Skipped) f.reason = "the output " + f.output + " exists";
  // Gives any other unexplained outcome its own name as the reason, so that no line ends in an
  // empty one.
  if (f.reason.empty() && outcome != FileOutcome::Done) f.reason = OutcomeName(outcome);
  if (mode_ == ProgressMode::Bar) EraseBars();
  // The one line that names a file that could not be mixed, whatever the mode.
  if (outcome == FileOutcome::Failed)
    std::fprintf(err_, "kelvane-mix: %s: %s\n", QuoteName(f.source).c_str(), OneLine(f.reason).c_str());
  // A failure is left out of the plain line because it has just been printed above; JSON still
  // gets its end event.
  if (mode_ == ProgressMode::Json) Json(index, "end", now);
  else if ((mode_ == ProgressMode::Bar || plain_) && outcome != FileOutcome::Failed) FileLine(f);
  if (mode_ == ProgressMode::Bar) DrawBars(true);
  std::fflush(err_);
}

void Progress::Summary() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // Files a stop kept from beginning: stopped, and each has its end like every other file.
  for (size_t i = 0; i < files_.size(); ++i) {
    File& f = files_[i];
    // Only pending files are changed. One still running would appear in the file total but under
    // none of the printed outcomes, so the mixes must have finished by now.
    if (f.counts.outcome != FileOutcome::Pending) continue;
    f.counts.outcome = FileOutcome::Stopped;
    f.reason = "not started";
    if (mode_ == ProgressMode::Json) Json(i, "end", now);
  }
  int counts[6] = {};
  int withWarnings = 0;
  for (const File& f : files_) {
    // The outcome's numeric value is the index, so a new outcome with a value of 6 or more needs a
    // larger array.
    ++counts[static_cast<int>(f.counts.outcome)];
    if (f.counts.outcome == FileOutcome::Done && !f.warnings.empty()) ++withWarnings;
  }
  auto count = [&](FileOutcome o) { return counts[static_cast<int>(o)]; };
  const double elapsed = SecondsSince(batchStart_, now);
  if (mode_ == ProgressMode::Json) {
    JsonLine line;
    line.Text("event", "summary").Integer("files", static_cast<long>(files_.size()));
    line.Integer("done", count(FileOutcome::Done)).Integer("with_warnings", withWarnings);
    line.Integer("failed", count(FileOutcome::Failed)).Integer("stopped", count(FileOutcome::Stopped));
    line.Integer("skipped", count(FileOutcome::Skipped)).Decimal("seconds", elapsed);
    std::fputs(line.Line().c_str(), out_);
    std::fflush(out_);
    return;
  }
  // The pending files have been marked stopped by now even though nothing is printed.
  if (mode_ == ProgressMode::None && !plain_) return;
  // The bars are not drawn again after this, which leaves the summary as the last thing on the
  // terminal.
  if (mode_ == ProgressMode::Bar) EraseBars();
  const std::string warned = withWarnings ? " (" + std::to_string(withWarnings) + " with warnings)" : "";
  // Files with warnings are part of the done count: three done, one of them warned, reads "3 done
  // (1 with warnings)".
  std::fprintf(err_, "kelvane-mix: %zu source%s: %d done%s, %d failed, %d stopped, %d skipped, %.1f s\n", files_.size(),
               files_.size() == 1 ? "" : "s", count(FileOutcome::Done), warned.c_str(), count(FileOutcome::Failed),
               count(FileOutcome::Stopped), count(FileOutcome::Skipped), elapsed);
  for (const File& f : files_) {
    std::string line = Label(f);
    if (line.size() < 8) line.resize(8, ' ');
    line = "  " + line + " " + QuoteName(f.source);
    if (f.counts.outcome == FileOutcome::Done) line += " -> " + QuoteName(f.output);
    else if (!f.reason.empty()) line += ": " + OneLine(f.reason);
    std::fputs((line + "\n").c_str(), err_);
  }
  std::fflush(err_);
}

}  // namespace cli
