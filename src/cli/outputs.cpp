#include "cli/outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/cli_codes.h"
#include "platform/avi/file_kind.h"

namespace cli {

namespace fs = std::filesystem;

using platform::Error;

namespace {

constexpr const char* kPartSuffix = ".kelvane-part";

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The longest file name `folder` takes (NAME_MAX; 255 where it cannot be asked).
size_t NameMaxOf(const std::string& folder) {
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<size_t>(max) : 255;
}

std::string Fnv1a64Hex(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// The file a path names, through symlinks: two names of one file (a hard link, a symlink) give
// the same identity.
bool IdentityOf(const std::string& path, FileId* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// The path with its folder made absolute and resolved, so that two spellings of one output
// compare equal even before the file exists.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(FolderOf(path), ec), ec);
  return (folder / NameOf(path)).string();
}

const char* KindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

// Where an output named `path` is written: `path` itself when nothing or a regular file is
// there, the regular file a link leads to (the link stays: /dev/stdout is one); refused for
// anything else, which a rename would replace with a file.
platform::Result<std::string> WhereToWrite(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return path;  // nothing there (or nothing we can see: the write says why)
  if (S_ISREG(st.st_mode)) return path;
  const std::string named = "the output " + path + " is ";
  if (!S_ISLNK(st.st_mode)) return Error(CLI_E_OUTPUT, named + KindOf(st.st_mode) + ", not a regular file");
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    if (errno == ENOENT) return Error(CLI_E_OUTPUT, named + "a link to a missing file");
    return Error::FromErrno(CLI_E_OUTPUT, errno, named + "a link that cannot be followed");
  }
  if (!S_ISREG(target.st_mode))
    return Error(CLI_E_OUTPUT, named + "a link to " + KindOf(target.st_mode) + ", not to a regular file");
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved))
    return Error::FromErrno(CLI_E_OUTPUT, errno, named + "a link that cannot be followed");
  return std::string(resolved);
}

bool IsFolderPath(const std::string& path) {
  std::error_code ec;
  return (!path.empty() && path.back() == '/') || fs::is_directory(path, ec);
}

}  // namespace

std::string HostName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == 0) return "localhost";
  std::string name = host;
  for (char& c : name)
    if (c == '/' || c == '.') c = '_';  // the name's fields are split at dots
  return name;
}

media::Container SourceContainer(const std::string& source) {
  std::uint8_t head[256] = {};
  std::size_t got = 0;
  // Not blocking: a FIFO is never read; what it is is checked on the open file itself.
  const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const ssize_t n = ::pread(fd, head, sizeof head, 0);
      got = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
  }
  const std::string kind = avi::FileKindOf(head, got);
  if (kind == "MP4") return media::Container::Mp4;
  if (kind == "QuickTime (MOV)") return media::Container::Mov;
  if (kind == "Matroska (MKV)") return media::Container::Mkv;
  if (kind == "WebM") return media::Container::WebM;
  return media::Container::Avi;
}

platform::Result<std::vector<PlannedOutput>> PlanOutputs(const CommandLine& line) {
  std::vector<PlannedOutput> plan;
  const bool several = line.sources.size() > 1;
  std::string folder;  // outputs named like their sources go here
  if (!line.output.empty() && (several || IsFolderPath(line.output))) {
    std::error_code ec;
    if (fs::exists(line.output, ec) && !fs::is_directory(line.output, ec))
      return Error(CLI_E_USAGE, "--output " + line.output + " is not a folder, and several sources need one");
    folder = line.output;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  // The folder the outputs go into, or the one -o names an output file in: made if missing.
  std::optional<Error> folderProblem;
  const std::string outputFolder =
      !folder.empty() ? folder : line.output.find('/') != std::string::npos ? FolderOf(line.output) : std::string();
  if (!outputFolder.empty()) {
    std::error_code ec;
    fs::create_directories(outputFolder, ec);
    if (ec) folderProblem = Error::FromErrno(CLI_E_OUTPUT, ec.value(), "cannot create the folder " + outputFolder);
  }

  // Identities of every input: an output must never be one of them.
  std::map<FileId, std::string> inputs;
  for (const auto& source : line.sources) {
    FileId id;
    if (IdentityOf(source, &id)) inputs.emplace(id, source);
  }
  FileId pictureId;
  if (!line.picture.empty() && IdentityOf(line.picture, &pictureId)) inputs.emplace(pictureId, line.picture);

  std::map<std::string, std::string> claimed;  // canonical output -> the source that has it
  for (const auto& source : line.sources) {
    PlannedOutput p;
    p.source = source;
    // What the source is comes first: anything but a regular file is not opened at all.
    struct stat st {};
    const int sourceError = ::stat(source.c_str(), &st) == 0 ? 0 : errno;
    const bool regularSource = sourceError == 0 && S_ISREG(st.st_mode);
    p.container = line.format ? *line.format : regularSource ? SourceContainer(source) : media::Container::Avi;
    const std::string extension = std::string(".") + media::FormatName(p.container);
    if (!folder.empty()) {
      p.output = folder + "/" + StemOf(NameOf(source)) + extension;
    } else if (!line.output.empty()) {
      p.output = line.output;
      if (!media::ContainerForPath(line.output, &p.container)) p.container = line.format.value_or(media::Container::Avi);
    } else {
      p.output = (FolderOf(source) == "." && source.find('/') == std::string::npos ? "" : FolderOf(source) + "/") +
                 StemOf(NameOf(source)) + "-mixed" + extension;
    }

    const platform::Result<std::string> writable = WhereToWrite(p.output);
    if (writable) p.writeTo = *writable;
    FileId outputId{};
    const bool outputExists = IdentityOf(p.output, &outputId);
    const std::string canonical = Canonical(p.writeTo.empty() ? p.output : p.writeTo);
    auto refuse = [&](const std::string& why) { p.refusal = Error(CLI_E_OUTPUT, "the output " + p.output + " " + why); };
    if (folderProblem) {
      p.refusal = folderProblem;
    } else if (sourceError != 0) {
      p.refusal = Error::FromErrno(CLI_E_SOURCE, sourceError, "cannot open it");
    } else if (!regularSource) {
      p.refusal = Error(CLI_E_SOURCE, "not a regular file");
    } else if (outputExists && inputs.count(outputId)) {
      const std::string& which = inputs[outputId];
      refuse("would replace " + std::string(which == line.picture && which != source ? "the picture " : "the source ") +
             which);
    } else if (Canonical(source) == Canonical(p.output)) {
      refuse("would replace the source");
    } else if (!writable) {
      p.refusal = writable.error();
    } else if (auto c = claimed.find(canonical); c != claimed.end()) {
      refuse("is already that of " + c->second);
    } else if (outputExists && line.existing == ExistingOutput::Skip) {
      p.skip = true;
    } else if (outputExists && line.existing == ExistingOutput::Refuse) {
      refuse("exists (--overwrite replaces it, --skip-existing skips it)");
    }
    if (!p.refusal) claimed.emplace(canonical, source);
    plan.push_back(std::move(p));
  }
  return plan;
}

std::string TemporaryNamePart(const std::string& outputName, const std::string& host, size_t nameMax) {
  // What the rest of the name takes at most: the dots, the host, PID and N of up to 10 digits
  // each, the suffix. The part depends on nothing that changes between runs, so that a later run
  // finds a killed run's leftovers by it.
  constexpr size_t kNumberRoom = 10;
  const size_t rest = 4 + host.size() + 2 * kNumberRoom + std::strlen(kPartSuffix);
  if (rest + outputName.size() <= nameMax) return outputName;
  std::string hash = "~";
  hash += Fnv1a64Hex(outputName);
  size_t keep = nameMax > rest + hash.size() ? std::min(outputName.size(), nameMax - rest - hash.size()) : 0;
  // Whole characters only: a cut UTF-8 sequence would make the name unreadable where it is shown.
  while (keep > 0 && keep < outputName.size() && (static_cast<unsigned char>(outputName[keep]) & 0xC0) == 0x80) --keep;
  return outputName.substr(0, keep) + hash;
}

namespace {

// ".NAME.HOST.": what every temporary name of `output` on this host begins with.
std::string TemporaryPrefix(const std::string& output, const std::string& host) {
  std::string prefix = ".";
  prefix += TemporaryNamePart(NameOf(output), host, NameMaxOf(FolderOf(output)));
  prefix += "." + host + ".";
  return prefix;
}

}  // namespace

std::string TemporaryNameFor(const std::string& output) {
  static std::atomic<unsigned> counter{0};
  std::string name = output.find('/') == std::string::npos ? std::string() : FolderOf(output) + "/";
  name += TemporaryPrefix(output, HostName());
  name += std::to_string(getpid()) + "." + std::to_string(counter++) + kPartSuffix;
  return name;
}

void RemoveStaleTemporaries(const std::string& output) {
  const std::string folder = FolderOf(output);
  const std::string prefix = TemporaryPrefix(output, HostName());
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t suffixLength = std::strlen(kPartSuffix);
    if (name.size() <= prefix.size() + suffixLength || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffixLength, suffixLength, kPartSuffix) != 0)
      continue;
    // PID.N between the prefix and the suffix.
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffixLength);
    const auto dot = middle.find('.');
    if (dot == std::string::npos) continue;
    const std::string pidText = middle.substr(0, dot);
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    bool alive = pid == getpid() || (kill(pid, 0) == 0 || errno == EPERM);
    if (alive && pid != getpid()) {
      // A reused number: alive, but not a kelvane-mix.
      std::ifstream comm("/proc/" + pidText + "/comm");
      std::string command;
      if (comm && std::getline(comm, command) && command != "kelvane-mix") alive = false;
    }
    if (!alive) ::unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
}

platform::Status MoveIntoPlace(const std::string& temporary, const std::string& output, bool replace) {
  const auto cannot = [&](int error) {
    return Error::FromErrno(CLI_E_OUTPUT, error, "cannot give the finished output its name " + output);
  };
  const Error appeared(CLI_E_OUTPUT, "the output " + output + " appeared meanwhile; it is kept");
  if (replace) {
    // Only a regular file is replaced: whatever else took the name meanwhile stays (a link to a
    // regular file was followed when the run began). The replaced file's permission bits, not
    // the new file's defaults: a file kept private stays private. (The permission bits only: no
    // set-id bit is carried over.)
    struct stat replaced {};
    if (::lstat(output.c_str(), &replaced) == 0) {
      if (!S_ISREG(replaced.st_mode))
        return Error(CLI_E_OUTPUT, "the output " + output + " is no longer a regular file; it is kept");
      ::chmod(temporary.c_str(), replaced.st_mode & 0777);
    }
    if (::rename(temporary.c_str(), output.c_str()) == 0) return platform::Ok();
    return cannot(errno);
  }
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) return platform::Ok();
  if (errno == EEXIST) return appeared;
  if (errno != EINVAL && errno != ENOSYS) return cannot(errno);
  // File systems without that flag (some network ones): a hard link fails as well when the
  // name is taken.
  if (::link(temporary.c_str(), output.c_str()) != 0) return errno == EEXIST ? appeared : cannot(errno);
  ::unlink(temporary.c_str());
  return platform::Ok();
}

TemporaryOutput::~TemporaryOutput() {
  if (!moved_) ::unlink(path_.c_str());  // whatever the mix left of it
}

platform::Status TemporaryOutput::MoveTo(const std::string& output, bool replace) {
  TRY(MoveIntoPlace(path_, output, replace));
  moved_ = true;
  return platform::Ok();
}

std::string NamingTheOutput(std::string text, const std::string& temporary, const std::string& output) {
  if (temporary.empty()) return text;
  for (size_t at = text.find(temporary); at != std::string::npos; at = text.find(temporary, at + output.size()))
    text.replace(at, temporary.size(), output);
  return text;
}

}  // namespace cli
