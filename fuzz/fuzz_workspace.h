// What the mix targets share: a folder of each fuzzing process's own on a memory-backed file
// system, for the source and the output of one input at a time, and the check whose failure
// libFuzzer reports as a crash.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzzworkspace {

inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

inline void RemoveFilesIn(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
}

// Folders of fuzzing processes that are gone (a crash leaves its folder behind).
inline void RemoveStaleFolders(const std::string& base, const std::string& prefix) {
  DIR* d = opendir(base.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      RemoveFilesIn(base + "/" + name);
      rmdir((base + "/" + name).c_str());
    }
  }
  closedir(d);
}

// This process's folder, `prefix` and its pid, in /dev/shm (else TMPDIR, else /tmp): made at the
// first call, removed with what it holds when the process exits (fork mode runs several).
inline const std::string& Folder(const std::string& prefix) {
  // Never destroyed: the exit handler below runs after the statics are gone.
  static const std::string* const folder = [&] {
    struct stat st{};
    const char* tmp = std::getenv("TMPDIR");
    const std::string base =
        stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    RemoveStaleFolders(base, prefix);
    auto* made = new std::string(base + "/" + prefix + std::to_string(getpid()));
    if (mkdir(made->c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    std::atexit([] {
      RemoveFilesIn(Folder({}));
      rmdir(Folder({}).c_str());
    });
    return made;
  }();
  return *folder;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzworkspace
