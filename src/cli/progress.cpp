#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

std::string JsonString(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          s += u;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string Duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string Bar(double fraction, int width) {
  const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') + "]";
}

constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr auto kJsonEvery = std::chrono::milliseconds(250);

}  // namespace

const char* OutcomeName(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::Pending: return "pending";
    case FileOutcome::Running: return "running";
    case FileOutcome::Done: return "done";
    case FileOutcome::Stopped: return "stopped";
    case FileOutcome::Failed: return "failed";
    case FileOutcome::Skipped: return "skipped";
  }
  return "";
}

Progress::Progress(ProgressMode mode, const std::vector<std::string>& sources, const std::vector<std::string>& outputs,
                   std::FILE* out, std::FILE* err)
    : mode_(mode), out_(out), err_(err), batchStart_(Clock::now()) {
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

double Progress::Fps(const File& f, Clock::time_point now) const {
  const double s = std::chrono::duration<double>(now - f.start).count();
  return s > 0 ? static_cast<double>(f.frame) / s : 0;
}

double Progress::Eta(const File& f, Clock::time_point now) const {
  const double fps = Fps(f, now);
  if (fps <= 0 || f.total <= 0) return NAN;
  return static_cast<double>(f.total - f.frame) / fps;
}

void Progress::Json(size_t index, const char* event, Clock::time_point now) {
  const File& f = files_[index];
  std::string line = std::string("{\"event\":\"") + event + "\",\"file\":" + JsonString(f.source) +
                     ",\"output\":" + JsonString(f.output) + ",\"frame\":" + std::to_string(f.frame) +
                     ",\"total\":" + std::to_string(f.total);
  if (f.outcome == FileOutcome::Running) {
    line += ",\"fps\":" + JsonNumber(Fps(f, now)) + ",\"eta\":" + JsonNumber(Eta(f, now));
    if (f.audioChunk > 0) line += ",\"audio_chunk\":" + std::to_string(f.audioChunk);
  } else {
    line += ",\"seconds\":" + JsonNumber(f.seconds);
  }
  line += std::string(",\"outcome\":\"") + OutcomeName(f.outcome) + "\"";
  if (!f.reason.empty()) line += ",\"reason\":" + JsonString(f.reason);
  line += "}\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

std::string Progress::BarLine(const File& f, Clock::time_point now) const {
  const double fraction = f.total > 0 ? static_cast<double>(f.frame) / static_cast<double>(f.total) : 0;
  char text[512];
  if (f.audioChunk > 0) {
    std::snprintf(text, sizeof text, "%s %3.0f%%  audio chunk %ld", Bar(1, 24).c_str(), 100.0, f.audioChunk);
  } else {
    std::snprintf(text, sizeof text, "%s %3.0f%%  %ld/%ld  %5.1f fps  %s left", Bar(fraction, 24).c_str(),
                  fraction * 100, f.frame, f.total, Fps(f, now), Duration(Eta(f, now)).c_str());
  }
  std::string name = f.source;
  if (name.size() > 32) name = "..." + name.substr(name.size() - 29);
  char line[600];
  std::snprintf(line, sizeof line, "%-32s %s", name.c_str(), text);
  return line;
}

std::string Progress::TotalLine(Clock::time_point now) const {
  double sum = 0;
  long frames = 0;
  size_t finished = 0;
  for (const File& f : files_) {
    frames += f.frame;
    if (f.outcome != FileOutcome::Pending && f.outcome != FileOutcome::Running) {
      sum += 1;
      ++finished;
    } else if (f.outcome == FileOutcome::Running && f.total > 0) {
      sum += static_cast<double>(f.frame) / static_cast<double>(f.total);
    }
  }
  const double fraction = files_.empty() ? 1 : sum / static_cast<double>(files_.size());
  const double elapsed = std::chrono::duration<double>(now - batchStart_).count();
  const double fps = elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
  const double eta = fraction > 0 ? elapsed * (1 - fraction) / fraction : NAN;
  char line[256];
  std::snprintf(line, sizeof line, "%-32s %s %3.0f%%  %zu/%zu files  %5.1f fps  %s left", "total", Bar(fraction, 24).c_str(),
                fraction * 100, finished, files_.size(), fps, Duration(eta).c_str());
  return line;
}

void Progress::EraseBars() {
  if (drawnLines_ > 0) std::fprintf(err_, "\033[%dA\033[J", drawnLines_);
  drawnLines_ = 0;
}

void Progress::DrawBars(bool force) {
  const auto now = Clock::now();
  if (!force && now - lastDraw_ < kRedraw) return;
  lastDraw_ = now;
  EraseBars();
  // A line wider than the terminal would wrap, and the next redraw would then climb too few.
  winsize size {};
  const size_t width = ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1u : 200u;
  auto fit = [width](std::string line) {
    if (line.size() > width) line.resize(width);
    return line + "\033[K\n";
  };
  std::string block;
  for (const File& f : files_) {
    if (f.outcome != FileOutcome::Running) continue;
    block += fit(BarLine(f, now));
    ++drawnLines_;
  }
  block += fit(TotalLine(now));
  ++drawnLines_;
  std::fputs(block.c_str(), err_);
  std::fflush(err_);
}

void Progress::FileLine(const File& f) {
  if (f.outcome == FileOutcome::Failed || f.outcome == FileOutcome::Stopped)
    std::fprintf(err_, "%-8s %s: %s\n", OutcomeName(f.outcome), f.source.c_str(), f.reason.c_str());
  else if (f.outcome == FileOutcome::Skipped)
    std::fprintf(err_, "%-8s %s: %s exists\n", OutcomeName(f.outcome), f.source.c_str(), f.output.c_str());
  else
    std::fprintf(err_, "%-8s %s -> %s (%ld frames, %.1f s)\n", OutcomeName(f.outcome), f.source.c_str(),
                 f.output.c_str(), f.frame, f.seconds);
}

void Progress::Started(size_t index) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  f.outcome = FileOutcome::Running;
  f.start = Clock::now();
  if (mode_ == ProgressMode::Json) Json(index, "start", f.start);
  else if (mode_ == ProgressMode::Bar) DrawBars(true);
}

void Progress::Frame(size_t index, long n, long total) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  // n is the frame about to be made: n - 1 are finished.
  f.frame = std::max(0L, n - 1);
  f.total = total;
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
  f.frame = f.total;
  f.audioChunk = n;
  if (mode_ == ProgressMode::Bar) DrawBars(false);
}

void Progress::Notice(size_t index, const std::string& text) {
  std::lock_guard lock(mutex_);
  const File& f = files_[index];
  if (mode_ == ProgressMode::Json) {
    std::fprintf(out_, "{\"event\":\"notice\",\"file\":%s,\"text\":%s}\n", JsonString(f.source).c_str(),
                 JsonString(text).c_str());
    std::fflush(out_);
    return;
  }
  if (mode_ == ProgressMode::Bar) EraseBars();
  std::fprintf(err_, "kelvane-mix: %s: %s\n", f.source.c_str(), text.c_str());
  if (mode_ == ProgressMode::Bar) DrawBars(true);
}

void Progress::Finished(size_t index, FileOutcome outcome, const std::string& reason, long frames) {
  std::lock_guard lock(mutex_);
  File& f = files_[index];
  const auto now = Clock::now();
  if (f.outcome == FileOutcome::Running) f.seconds = std::chrono::duration<double>(now - f.start).count();
  f.outcome = outcome;
  f.reason = reason;
  f.frame = frames;
  if (mode_ == ProgressMode::Bar) EraseBars();
  // The one line that names a file that could not be mixed, whatever the mode.
  if (outcome == FileOutcome::Failed) std::fprintf(err_, "kelvane-mix: %s: %s\n", f.source.c_str(), reason.c_str());
  if (mode_ == ProgressMode::Json) Json(index, "end", now);
  else if ((mode_ == ProgressMode::Bar || plain_) && outcome != FileOutcome::Failed) FileLine(f);
  if (mode_ == ProgressMode::Bar) DrawBars(true);
  std::fflush(err_);
}

void Progress::Summary() {
  std::lock_guard lock(mutex_);
  int counts[6] = {};
  for (const File& f : files_) ++counts[static_cast<int>(f.outcome)];
  const double elapsed = std::chrono::duration<double>(Clock::now() - batchStart_).count();
  if (mode_ == ProgressMode::Json) {
    std::fprintf(out_, "{\"event\":\"summary\",\"files\":%zu,\"done\":%d,\"failed\":%d,\"stopped\":%d,\"skipped\":%d,\"seconds\":%s}\n",
                 files_.size(), counts[static_cast<int>(FileOutcome::Done)], counts[static_cast<int>(FileOutcome::Failed)],
                 counts[static_cast<int>(FileOutcome::Stopped)] + counts[static_cast<int>(FileOutcome::Pending)],
                 counts[static_cast<int>(FileOutcome::Skipped)], JsonNumber(elapsed).c_str());
    std::fflush(out_);
    return;
  }
  if (mode_ == ProgressMode::None && !plain_) return;
  if (mode_ == ProgressMode::Bar) EraseBars();
  std::fprintf(err_, "kelvane-mix: %zu source%s: %d done, %d failed, %d stopped, %d skipped, %.1f s\n", files_.size(),
               files_.size() == 1 ? "" : "s", counts[static_cast<int>(FileOutcome::Done)],
               counts[static_cast<int>(FileOutcome::Failed)],
               counts[static_cast<int>(FileOutcome::Stopped)] + counts[static_cast<int>(FileOutcome::Pending)],
               counts[static_cast<int>(FileOutcome::Skipped)], elapsed);
  for (const File& f : files_) {
    std::fprintf(err_, "  %-8s %s", f.outcome == FileOutcome::Pending ? "stopped" : OutcomeName(f.outcome), f.source.c_str());
    if (f.outcome == FileOutcome::Done) std::fprintf(err_, " -> %s", f.output.c_str());
    else if (f.outcome == FileOutcome::Pending) std::fprintf(err_, ": not started");
    else if (!f.reason.empty()) std::fprintf(err_, ": %s", f.reason.c_str());
    std::fputc('\n', err_);
  }
  std::fflush(err_);
}

}  // namespace cli
