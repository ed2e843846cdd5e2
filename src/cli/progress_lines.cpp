#include "cli/progress_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

constexpr size_t kNameColumn = 32;  // the name's column when the terminal is wide enough
constexpr size_t kShortestName = 12;
constexpr size_t kBarWidth = 24;
constexpr size_t kShortestBar = 8;

// The columns of one character beginning with `lead`, and its byte length.
size_t CharacterAt(std::string_view text, size_t i, size_t* length) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  n = std::min(n, text.size() - i);
  size_t k = 1;
  while (k < n && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
  *length = k;
  // U+1100 is the first code point of three bytes from E1 84 80 on; four bytes are all wide.
  const bool wide = (k == 3 && (lead > 0xE1 || (lead == 0xE1 && static_cast<unsigned char>(text[i + 1]) >= 0x84))) || k == 4;
  return wide ? 2 : 1;
}

// The end of `text` in at most `columns` columns, "..." before it when cut.
std::string Tail(std::string_view text, size_t columns) {
  if (Columns(text) <= columns) return std::string(text);
  if (columns <= 3) return std::string(columns, '.');
  // The characters' starts, from the last one back, until the next would not fit.
  std::vector<size_t> starts;
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    CharacterAt(text, i, &length);
    starts.push_back(i);
  }
  size_t used = 0, from = text.size();
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    size_t length = 0;
    const size_t w = CharacterAt(text, *it, &length);
    if (used + w > columns - 3) break;
    used += w;
    from = *it;
  }
  return "..." + std::string(text.substr(from));
}

std::string Padded(std::string text, size_t columns) {
  const size_t used = Columns(text);
  if (used < columns) text.append(columns - used, ' ');
  return text;
}

// A fraction that is not a number (nothing known yet) counts as none.
double Clamped(double fraction) { return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0; }

std::string Bar(double fraction, size_t width) {
  const size_t filled = static_cast<size_t>(Clamped(fraction) * static_cast<double>(width));
  std::string bar = "[";
  bar.append(filled, '#').append(width - filled, '-') += ']';
  return bar;
}

// NAME [BAR] NUMBERS in at most `width` columns. The name's column shrinks from its preferred
// width to kShortestName, then the bar to kShortestBar, then the bar goes, then the name; the
// numbers are cut only when they alone are wider than the terminal.
std::string LayOut(std::string_view name, size_t nameColumn, double fraction, bool withBar, const std::string& numbers,
                   size_t width) {
  const size_t numberColumns = Columns(numbers);
  const size_t room = width > numberColumns ? width - numberColumns : 0;  // for "NAME [BAR] "
  size_t bar = withBar ? kBarWidth : 0;
  auto needed = [&](size_t nameWidth, size_t barWidth) { return nameWidth + 1 + (barWidth ? barWidth + 3 : 0); };
  if (needed(nameColumn, bar) > room)
    nameColumn = std::max(std::min(kShortestName, nameColumn), room > needed(0, bar) ? room - needed(0, bar) : 0);
  if (needed(nameColumn, bar) > room && bar) {
    const size_t left = room > needed(nameColumn, 0) + 3 ? room - needed(nameColumn, 0) - 3 : 0;
    bar = left >= kShortestBar ? std::min(bar, left) : 0;
  }
  if (needed(nameColumn, bar) > room) nameColumn = room > needed(0, bar) ? room - needed(0, bar) : 0;
  std::string line = Padded(Tail(name, nameColumn), nameColumn) + " ";
  if (bar) line += Bar(fraction, bar) + " ";
  line += numbers;
  if (Columns(line) > width) {  // a terminal narrower than the numbers
    std::string cut;
    size_t used = 0;
    for (size_t i = 0, length = 0; i < line.size(); i += length) {
      const size_t w = CharacterAt(line, i, &length);
      if (used + w > width) break;
      used += w;
      cut.append(line, i, length);
    }
    line = cut;
  }
  return line;
}

int Percent(double fraction) { return static_cast<int>(std::floor(Clamped(fraction) * 100)); }

// The frames done are padded to the width of the total, so that the bar keeps its length as
// they grow.
int Digits(double value) { return static_cast<int>(std::to_string(std::lround(std::max(0.0, value))).size()); }

bool IsFinished(FileOutcome outcome) { return outcome != FileOutcome::Pending && outcome != FileOutcome::Running; }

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

size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length) columns += CharacterAt(text, i, &length);
  return columns;
}

std::string Duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string FileBarLine(std::string_view name, const FileCounts& f, double secondsRunning, size_t width) {
  char numbers[160];
  if (f.audioChunk > 0) {
    std::snprintf(numbers, sizeof numbers, "100%%  audio, chunk %ld", f.audioChunk);
    return LayOut(name, kNameColumn, 1, true, numbers, width);
  }
  if (f.total <= 0) return LayOut(name, kNameColumn, 0, false, "starting", width);
  const double fraction = static_cast<double>(f.frame) / static_cast<double>(f.total);
  const double fps = secondsRunning > 0 ? static_cast<double>(f.frame) / secondsRunning : 0;
  const double left = fps > 0 ? static_cast<double>(f.total - f.frame) / fps : NAN;
  std::snprintf(numbers, sizeof numbers, "%3d%%  %*ld/%ld  %5.1f fps  %s left", Percent(fraction),
                Digits(static_cast<double>(f.total)), f.frame, f.total, fps, Duration(left).c_str());
  return LayOut(name, kNameColumn, fraction, true, numbers, width);
}

std::string TotalBarLine(const std::vector<FileCounts>& files, double secondsElapsed, size_t width) {
  long done = 0, known = 0, knownFiles = 0, unknownFiles = 0;
  size_t finished = 0;
  double all = 0;
  for (const FileCounts& f : files) {
    done += f.frame;
    if (f.total > 0) {
      known += f.total;
      ++knownFiles;
    }
    if (IsFinished(f.outcome)) {
      ++finished;
      all += static_cast<double>(f.frame);  // it makes no more, whatever its total was
    } else if (f.total > 0) {
      all += static_cast<double>(f.total);
    } else {
      ++unknownFiles;
    }
  }
  char filesText[64];
  std::snprintf(filesText, sizeof filesText, "%zu/%zu files", finished, files.size());
  if (unknownFiles > 0 && knownFiles == 0) return LayOut("total", 5, 0, false, std::string("starting  ") + filesText, width);
  const bool estimated = unknownFiles > 0;
  all += static_cast<double>(unknownFiles) * static_cast<double>(known) / static_cast<double>(knownFiles > 0 ? knownFiles : 1);
  const double fraction = all > 0 ? static_cast<double>(done) / all : 1;
  const double fps = secondsElapsed > 0 ? static_cast<double>(done) / secondsElapsed : 0;
  const double left = fps > 0 ? std::max(0.0, all - static_cast<double>(done)) / fps : NAN;
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "%3d%%  %*ld/%s%.0f frames  %s  %5.1f fps  %s left", Percent(fraction),
                Digits(all), done, estimated ? "~" : "", all, filesText, fps, Duration(left).c_str());
  return LayOut("total", 5, fraction, true, numbers, width);
}

}  // namespace cli
