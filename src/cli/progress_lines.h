// The lines of kelvane-mix's bars, built from counts alone so that any terminal width can be
// tried: a line per running file and the batch's total line. A line never passes the width it
// is given (a wrapped line would make the next redraw climb too few lines); the name column
// gives way first, then the bar, never the numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class FileOutcome { Pending, Running, Done, Stopped, Failed, Skipped };

const char* OutcomeName(FileOutcome outcome);

struct FileCounts {
  FileOutcome outcome = FileOutcome::Pending;
  long frame = 0;       // frames finished
  long total = 0;       // frames of the source; 0 while not known
  long audioChunk = 0;  // > 0: the frames are done and the audio is being copied, at this chunk
};

// A running file: NAME [BAR] PERCENT FRAME/TOTAL FPS TIME-LEFT, the audio chunk once the frames
// are done, or "starting" while the frame total is not known.
std::string FileBarLine(std::string_view name, const FileCounts& file, double secondsRunning, size_t width);

// The batch: frames finished over all frames, with the time left from the frames still to make
// at the rate measured so far. Sources not begun count as many frames as the mean of those
// known ("~" before the total says it is such an estimate); "starting" until one is known.
std::string TotalBarLine(const std::vector<FileCounts>& files, double secondsElapsed, size_t width);

// "1:05", "1:02:03"; "--:--" when not known.
std::string Duration(double seconds);

// The columns `text` takes on a terminal: one per character, two for those from U+1100 up (so
// that wide ones never make a line wrap; a narrow one there only shortens the name a little).
size_t Columns(std::string_view text);

}  // namespace cli
