/*
 * Makes the media clips that tests read and turns clips back into raw pixels, sound bytes or
 * stream facts to compare. MakeClip derives a file name from a hash of the ffmpeg arguments, and
 * Fixture runs ffmpeg only when the shared directory has no file of that name. An exclusive file
 * lock spans that check and the making, so that test processes running side by side don't make the
 * same clip twice.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "process.h"
#include "temp_dir.h"

namespace testsupport {

std::string FixtureDir() {
  std::string dir = KELVANE_FIXTURE_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

// The name alone decides a hit: new arguments under an old name still return the old file. If
// ffmpeg fails, the test is marked failed but the path is returned all the same, with no file
// behind it.
std::string Fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
  const std::string dir = FixtureDir();
  const std::string path = dir + "/" + name;
  const std::string lockPath = dir + "/.lock";
  // O_CLOEXEC keeps child processes from inheriting the descriptor, since an inherited copy would
  // hold the lock past the close below.
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  if (!std::filesystem::exists(path)) {
    // Made under a temporary name and renamed, so that a half-written file is never used.
    std::string ext = std::filesystem::path(name).extension().string();
    // The extension stays last because ffmpeg picks the container from it.
    std::string partial = dir + "/partial-" + std::to_string(getpid()) + ext;
    std::vector<std::string> args = ffmpegArgs;
    args.push_back(partial);
    ProcessResult r = Ffmpeg(args);
    EXPECT_EQ(r.exitCode, 0) << "making fixture " << name << ": " << r.err;
    if (r.exitCode == 0) std::filesystem::rename(partial, path);
    else std::filesystem::remove(partial);
  }
  if (lock >= 0) close(lock);
  return path;
}

std::string MakeClip(const Clip& clip) {
  std::vector<std::string> args;
  for (const std::string& graph : clip.lavfi) args.insert(args.end(), {"-f", "lavfi", "-i", graph});
  args.insert(args.end(), clip.args.begin(), clip.args.end());
  // FNV-1a over the arguments and the extension, each ended by a NUL.
  std::uint64_t hash = 0xcbf29ce484222325u;
  auto add = [&hash](const std::string& s) {
    // The NUL keeps argument boundaries in the hash: "ab", "c" and "a", "bc" give different names.
    for (char c : s + '\0') hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  };
  for (const std::string& a : args) add(a);
  add(clip.extension);
  char name[40];
  std::snprintf(name, sizeof name, "clip-%016llx.", static_cast<unsigned long long>(hash));
  return Fixture(name + clip.extension, args);
}

std::string AudioOnlyAvi() {
  return MakeClip({{"sine=frequency=440:sample_rate=8000"}, {"-t", "0.5", "-c:a", "pcm_s16le"}});
}

// Rows are unpadded and frames follow one another, so a 64x48 frame takes 9216 bytes.
std::string DecodeBgr24(const std::string& path) {
  return RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:v:0",
                "-f", "rawvideo", "-pix_fmt", "bgr24", "-"}).out;
}

// With passthrough each decoded frame comes out once, not repeated or dropped to fit a constant
// rate.
std::string DecodeBgr24Pictures(const std::string& path) {
  return RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:v:0", "-vsync", "passthrough",
                "-f", "rawvideo", "-pix_fmt", "bgr24", "-"}).out;
}

std::string AudioBytes(const std::string& path) {
  TempDir dir;
  // The "data" muxer writes the packets' payloads back to back, exactly as stored.
  RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:a:0", "-c", "copy",
         "-f", "data", dir.File("audio.bin")});
  return ReadFile(dir.File("audio.bin"));
}

std::string ProbeStream(const std::string& path, const std::string& selector, const std::string& entries) {
  return RunOk({"ffprobe", "-v", "error", "-select_streams", selector, "-count_frames",
                "-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1", path}).out;
}

int MaxDifference(const std::string& a, const std::string& b) {
  // 256 is one more than two bytes can differ by, so a size mismatch or empty input exceeds any
  // real difference.
  if (a.size() != b.size() || a.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
  return worst;
}

double MeanDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
  return sum / static_cast<double>(a.size());
}

}  // namespace testsupport
