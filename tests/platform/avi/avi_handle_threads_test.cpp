// Handles across threads: a file being written is completed exactly once, by the release of the
// last handle on it or its streams, on whichever thread that is; a handle or a reference held by
// another thread never completes it early nor takes the completion's result away.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "avi_test_util.h"
#include "platform/avi/avi_file.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

constexpr long kFrames = 5;

// A new file with one 64×48 video stream of kFrames frames, still open for writing.
void StartFile(const std::string& path, FileHandle* file, StreamHandle* stream) {
  ASSERT_EQ(CreateVideoFile(path, VideoHeader(10), 64, 48, file, stream), AVIERR_OK);
  const std::string frame(64 * 48 * 3, 'x');
  for (long s = 0; s < kFrames; ++s)
    ASSERT_EQ((*stream)->Write(s, 1, frame.data(), static_cast<long>(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_OK);
}

// Complete means readable: a file still being written cannot be opened for reading.
bool Completed(const std::string& path) {
  FileHandle reader;
  return FileOpen(&reader, path, OF_SHARE_DENY_WRITE) == AVIERR_OK;
}

// What another thread holds while this one lets go of its handles.
enum class Held {
  kStreamHandle,     // a copy of the stream's handle
  kFileHandle,       // a copy of the file's handle
  kLockedReference,  // the stream itself through its weak reference, as a decoding-ahead thread does
};

struct HeldCase {
  const char* name;
  Held held;
  bool otherThreadCompletes;  // the other thread's release is the last one
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldByAnotherThread : public ::testing::TestWithParam<HeldCase> {};

// The other thread takes its hold, then waits for this one's releases before it lets go.
// With `failCompletion` every write of the completion fails as on a full disk, so that the
// completion's result tells which release completed the file.
struct Outcome {
  Status streamRelease = AVIERR_OK, fileRelease = AVIERR_OK, otherRelease = AVIERR_OK;
  bool completedBeforeOtherLetGo = false;
  bool completedAfter = false;
};

Outcome RunScenario(const HeldCase& c, const std::string& path, bool failCompletion) {
  Outcome o;
  FileHandle file;
  StreamHandle stream;
  StartFile(path, &file, &stream);
  std::atomic<bool> held{false}, released{false};
  std::thread other([&] {
    FileHandle fileCopy;
    StreamHandle streamCopy;
    std::shared_ptr<Stream> reference;
    switch (c.held) {
      case Held::kStreamHandle: streamCopy = stream; break;
      case Held::kFileHandle: fileCopy = file; break;
      case Held::kLockedReference: reference = stream.weak().Lock(); break;
    }
    held = true;
    while (!released) std::this_thread::yield();
    std::unique_ptr<FileSizeLimit> limit;
    if (failCompletion) limit = std::make_unique<FileSizeLimit>(1);
    const Status streamResult = streamCopy.Release();  // an empty handle's release gives 0
    const Status fileResult = fileCopy.Release();
    reference.reset();
    o.otherRelease = streamResult != AVIERR_OK ? streamResult : fileResult;
  });
  while (!held) std::this_thread::yield();
  {
    std::unique_ptr<FileSizeLimit> limit;
    if (failCompletion) limit = std::make_unique<FileSizeLimit>(1);
    o.streamRelease = stream.Release();
    o.fileRelease = file.Release();
  }
  if (!failCompletion) o.completedBeforeOtherLetGo = Completed(path);
  released = true;
  other.join();
  if (!failCompletion) o.completedAfter = Completed(path);
  return o;
}

TEST_P(HeldByAnotherThread, TheLastReleaseCompletesTheFileOnce) {
  const HeldCase& c = GetParam();
  testsupport::TempDir dir;

  // The completion's result goes to the last release, and to no other.
  const Outcome failed = RunScenario(c, dir.File("failed.avi"), /*failCompletion=*/true);
  EXPECT_EQ(failed.streamRelease, AVIERR_OK);
  EXPECT_EQ(failed.fileRelease, c.otherThreadCompletes ? AVIERR_OK : AVIERR_FILEWRITE);
  EXPECT_EQ(failed.otherRelease, c.otherThreadCompletes ? AVIERR_FILEWRITE : AVIERR_OK);

  // Not completed while the other thread's handle lives; completed once it is gone, and then
  // a whole file that ffprobe reads.
  const std::string path = dir.File("done.avi");
  const Outcome done = RunScenario(c, path, /*failCompletion=*/false);
  EXPECT_EQ(done.streamRelease, AVIERR_OK);
  EXPECT_EQ(done.fileRelease, AVIERR_OK);
  EXPECT_EQ(done.otherRelease, AVIERR_OK);
  EXPECT_EQ(done.completedBeforeOtherLetGo, !c.otherThreadCompletes);
  EXPECT_TRUE(done.completedAfter);
  EXPECT_EQ(static_cast<long>(ProbePackets(path, 0).size()), kFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, HeldByAnotherThread,
    ::testing::Values(HeldCase{"StreamHandleCopy", Held::kStreamHandle, true},
                      HeldCase{"FileHandleCopy", Held::kFileHandle, true},
                      HeldCase{"DecodersLockedReference", Held::kLockedReference, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Handles on the file and its stream let go of at the same moment on several threads: one
// release, and only one, completes the file and reports the result.
TEST(HandleRace, ConcurrentReleasesCompleteTheFileExactlyOnce) {
  testsupport::TempDir dir;
  constexpr int kRounds = 40;
  constexpr int kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir.File("race" + std::to_string(round) + ".avi");
    FileHandle file;
    StreamHandle stream;
    StartFile(path, &file, &stream);
    // Even threads hold the file, odd ones the stream.
    std::vector<FileHandle> files(kThreads / 2, file);
    std::vector<StreamHandle> streams(kThreads / 2, stream);
    file.Release();
    stream.Release();
    ASSERT_FALSE(Completed(path));

    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<Status> results(kThreads, AVIERR_OK);
    std::vector<std::thread> threads;
    FileSizeLimit limit(1);  // every completion write fails: its result marks the completing release
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (!go) std::this_thread::yield();
        results[t] = t % 2 == 0 ? files[t / 2].Release() : streams[t / 2].Release();
      });
    }
    while (ready < kThreads) std::this_thread::yield();
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), AVIERR_FILEWRITE), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), AVIERR_OK), kThreads - 1);
  }
}

}  // namespace
