// "Others may read but not write": while a handle of ours reads a file, no handle of ours, in
// this process or another, may write or delete it; a file being written cannot be read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "avi_mixed.h"
#include "engine/mix_errors.h"
#include "avi_test_util.h"
#include "platform/avi/avi_file.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

// These tests hold a file open through one handle and check what a second attempt on the same path
// returns, before and after the first handle is released. Try makes the attempt in the test's own
// process and TryInChild makes it in a forked one. The table of cases pairs the holder's open
// flags with one action and the status due while the file is held. The plain tests cover the mix
// engine writing over its own source, a stream that outlives its file handle, and which paths and
// flags an open refuses.
enum class Action { kRead, kWrite, kCreate, kDelete };

// The handle is local and ends with the call, so the caller gets the status alone. A successful
// write, create or delete may still have changed the file.
Status Try(Action action, const std::string& path) {
  FileHandle file;
  switch (action) {
    case Action::kRead: return FileOpen(&file, path, OF_SHARE_DENY_WRITE);
    case Action::kWrite: return FileOpen(&file, path, OF_WRITE);
    case Action::kCreate: return FileOpen(&file, path, OF_WRITE | OF_CREATE);
    case Action::kDelete: return DeleteFile(path);
  }
  return AVIERR_INTERNAL;
}

// The same attempt from another process.
Status TryInChild(Action action, const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    Status hr = Try(action, path);
    // An exit code keeps only eight bits, so the status is folded into 0, 1 or 2. _exit skips the
    // exit handlers and stdio flushing, which would otherwise repeat output the parent had
    // buffered before the fork.
    _exit(hr == AVIERR_OK ? 0 : hr == AVIERR_FILEOPEN ? 1 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit code; it yields a status that no case expects.
  if (!WIFEXITED(status)) return AVIERR_INTERNAL;
  // Undoes the folding above: any refusal other than AVIERR_FILEOPEN, such as AVIERR_BADFLAGS,
  // comes back as AVIERR_ERROR.
  return WEXITSTATUS(status) == 0 ? AVIERR_OK : WEXITSTATUS(status) == 1 ? AVIERR_FILEOPEN : AVIERR_ERROR;
}

struct LockCase {
  const char* name;
  unsigned holder;  // how the first handle opened the file
  Action action;
  Status whileHeld;
};
// googletest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// The cases run under the suite name Handles/Lock, apart from the plain Lock tests below.
class Lock : public ::testing::TestWithParam<LockCase> {};

TEST_P(Lock, RefusedWhileHeldAllowedAfter) {
  const LockCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string path = dir.File("held.avi");
  const std::string original = SmallTwoStreamBuild().Bytes();
  testsupport::WriteFile(path, original);

  for (bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess ? "another process" : "this process");
    FileHandle held;
    ASSERT_EQ(FileOpen(&held, path, c.holder), AVIERR_OK);
    Status hr = otherProcess ? TryInChild(c.action, path) : Try(c.action, path);
    EXPECT_EQ(hr, c.whileHeld);
    EXPECT_TRUE(std::filesystem::exists(path));
    // A creating holder replaces the contents itself, so only the other holders can be compared.
    // For them a refused create must not have emptied the file.
    if (c.holder != (OF_WRITE | OF_CREATE)) {
      EXPECT_TRUE(testsupport::ReadFile(path) == original);
    }
    // The handle goes before the file is rewritten, so the second round starts unheld and from the
    // original bytes.
    held.Release();
    testsupport::WriteFile(path, original);
  }
  // Once the handle is gone, nothing stands in the way.
  EXPECT_EQ(TryInChild(c.action, path), AVIERR_OK);
  // The child's attempt succeeded: after ReaderThenDelete the file is gone, and without this
  // rewrite the next delete would return AVIERR_FILEOPEN.
  testsupport::WriteFile(path, original);
  EXPECT_EQ(Try(c.action, path), AVIERR_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, Lock,
    ::testing::Values(LockCase{"ReaderThenReader", OF_SHARE_DENY_WRITE, Action::kRead, AVIERR_OK},
                      LockCase{"ReaderThenWriter", OF_SHARE_DENY_WRITE, Action::kWrite, AVIERR_FILEOPEN},
                      LockCase{"ReaderThenCreator", OF_SHARE_DENY_WRITE, Action::kCreate, AVIERR_FILEOPEN},
                      LockCase{"ReaderThenDelete", OF_SHARE_DENY_WRITE, Action::kDelete, AVIERR_FILEOPEN},
                      LockCase{"PlainReaderThenWriter", OF_READ, Action::kWrite, AVIERR_FILEOPEN},
                      LockCase{"WriterThenReader", OF_WRITE, Action::kRead, AVIERR_FILEOPEN},
                      LockCase{"WriterThenWriter", OF_WRITE, Action::kWrite, AVIERR_FILEOPEN},
                      LockCase{"WriterThenDelete", OF_WRITE, Action::kDelete, AVIERR_FILEOPEN},
                      LockCase{"CreatorThenReader", OF_WRITE | OF_CREATE, Action::kRead, AVIERR_FILEOPEN},
                      LockCase{"CreatorThenCreator", OF_WRITE | OF_CREATE, Action::kCreate, AVIERR_FILEOPEN},
                      LockCase{"CreatorThenDelete", OF_WRITE | OF_CREATE, Action::kDelete, AVIERR_FILEOPEN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lock, TheSourceChosenAsOutputIsNeverDestroyed) {
  testsupport::TempDir dir;
  const std::string path = dir.File("source.avi");
  const std::string original = SmallTwoStreamBuild().Bytes();
  testsupport::WriteFile(path, original);
  FileHandle source;  // the mix reads its source all along
  ASSERT_EQ(FileOpen(&source, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  const engine::MixOutcome mixed = Mixed(path, path);
  EXPECT_EQ(mixed.status, engine::MixStatus::Failed);
  ASSERT_TRUE(mixed.error);
  EXPECT_EQ(mixed.error->code(), engine::MIX_E_OUTPUT_CREATE) << *mixed.error;
  // Adding a stream to the held file is refused as well.
  EXPECT_EQ(AddStream(path, path, streamtypeAUDIO), AVIERR_FILEOPEN);
  EXPECT_TRUE(testsupport::ReadFile(path) == original);
  // Nor does a refused open leave anything beside it.
  int files = 0;
  // The one entry expected is source.avi itself.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST(Lock, AStreamKeepsItsFileLocked) {
  testsupport::TempDir dir;
  const std::string path = dir.File("a.avi");
  testsupport::WriteFile(path, SmallTwoStreamBuild().Bytes());
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle video;
  ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
  // From here the stream alone keeps the file open, so the delete must still be refused until
  // video is released too.
  file.Release();
  EXPECT_EQ(Try(Action::kDelete, path), AVIERR_FILEOPEN);
  EXPECT_EQ(video->Length(), 6);  // the stream still reads
  video.Release();
  EXPECT_EQ(Try(Action::kDelete, path), AVIERR_OK);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(DeleteFile(path), AVIERR_FILEOPEN);  // a missing file
}

TEST(Lock, OpenModes) {
  testsupport::TempDir dir;
  FileHandle file;
  EXPECT_EQ(FileOpen(&file, dir.File("missing.avi"), OF_SHARE_DENY_WRITE), AVIERR_FILEOPEN);
  EXPECT_EQ(FileOpen(&file, dir.path(), OF_SHARE_DENY_WRITE), AVIERR_FILEOPEN);  // a folder
  EXPECT_EQ(FileOpen(&file, "", OF_SHARE_DENY_WRITE), AVIERR_FILEOPEN);
  EXPECT_EQ(FileOpen(&file, dir.File("x.avi"), OF_CREATE), AVIERR_BADFLAGS);  // creating needs writing
  // x.avi does not exist, yet the answer is AVIERR_BADFLAGS, not AVIERR_FILEOPEN: bad flags are
  // reported ahead of a missing file.
  EXPECT_EQ(FileOpen(&file, dir.File("x.avi"), 0x8000), AVIERR_BADFLAGS);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.avi")));
}

}  // namespace

namespace {

// A new file only: what is at the path already, a link above all, is refused and left as it was.
TEST(Lock, CreateNewRefusesWhatIsThereAndNeverFollowsALink) {
  testsupport::TempDir dir;
  const std::string target = dir.File("target.avi");
  const std::string content = "not to be touched";
  testsupport::WriteFile(target, content);
  std::filesystem::create_symlink(target, dir.File("link.avi"));
  // This link's target does not exist. A create that followed it would make nowhere.avi, which is
  // checked for below.
  std::filesystem::create_symlink(dir.File("nowhere.avi"), dir.File("dangling.avi"));

  for (const char* name : {"target.avi", "link.avi", "dangling.avi"}) {
    FileHandle file;
    EXPECT_EQ(FileOpen(&file, dir.File(name), OF_WRITE | OF_CREATE_NEW), AVIERR_FILEOPEN) << name;
  }
  EXPECT_EQ(testsupport::ReadFile(target), content);
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.avi")));
  FileHandle unwritable;
  EXPECT_EQ(FileOpen(&unwritable, dir.File("x.avi"), OF_CREATE_NEW), AVIERR_BADFLAGS);  // creating needs writing

  // Where nothing is, it makes a file that is written like any new one.
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, dir.File("new.avi"), OF_WRITE | OF_CREATE_NEW), AVIERR_OK);
  EXPECT_EQ(file.Release(), AVIERR_OK);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("new.avi")));
}

}  // namespace
