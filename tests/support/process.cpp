/*
 * Starts a program with its output and error streams on two pipes, collects both until they end or
 * time runs out, then reaps the process and reports its exit code. Run does this work; RunOk adds
 * the test expectations, while Ffmpeg and Ffprobe put fixed options ahead of the caller's
 * arguments. A failed spawn leaves exitCode at -1 and puts the reason in err.
 */
#include "process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern char** environ;

namespace testsupport {

ProcessResult Run(const std::vector<std::string>& argv, int timeoutSeconds) {
  ProcessResult result;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  // These pointers refer to argv's own strings, so argv must stay unchanged until the spawn; the
  // closing nullptr marks the end of the list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A group of its own, so that a time-out ends what it started too (a shell's pipeline).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the parent holds a write end, read can't report end of file, and the loop below would
  // run to the deadline.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Both pipes are polled together, since a child blocked on a full error pipe would never finish
  // its output.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    // Waits at most a second per round: with 2500 ms left it polls for 1000, then works out the
    // remainder again.
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0) break;
    for (auto& fd : fds) {
      if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fd.fd);
        // poll skips negative descriptors, so a finished pipe stays in the array without waking
        // the loop.
        fd.fd = -1;
        --open;
      } else {
        (fd.fd == outPipe[0] ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal, the time-out's SIGKILL included, keeps exitCode -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

ProcessResult RunOk(const std::vector<std::string>& argv, int timeoutSeconds) {
  ProcessResult r = Run(argv, timeoutSeconds);
  std::string line;
  for (const auto& a : argv) line += a + " ";
  // Shows the last 4000 bytes of the error text: 10000 bytes are cut from offset 6000, shorter
  // texts appear whole.
  EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
  EXPECT_FALSE(r.timedOut) << line;
  return r;
}

ProcessResult Ffmpeg(std::vector<std::string> args, int timeoutSeconds) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  return Run(args, timeoutSeconds);
}

ProcessResult Ffprobe(std::vector<std::string> args, int timeoutSeconds) {
  args.insert(args.begin(), {"ffprobe", "-hide_banner", "-loglevel", "error"});
  return Run(args, timeoutSeconds);
}

}  // namespace testsupport
