#include "cli/outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/avi/file_kind.h"

namespace cli {

namespace fs = std::filesystem;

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
  if (std::FILE* f = std::fopen(source.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  const std::string kind = avi::FileKindOf(head, got);
  if (kind == "MP4") return media::Container::Mp4;
  if (kind == "QuickTime (MOV)") return media::Container::Mov;
  if (kind == "Matroska (MKV)") return media::Container::Mkv;
  if (kind == "WebM") return media::Container::WebM;
  return media::Container::Avi;
}

bool PlanOutputs(const CommandLine& line, std::vector<PlannedOutput>* plan, std::string* usageError) {
  plan->clear();
  const bool several = line.sources.size() > 1;
  std::string folder;  // outputs named like their sources go here
  if (!line.output.empty() && (several || IsFolderPath(line.output))) {
    std::error_code ec;
    if (fs::exists(line.output, ec) && !fs::is_directory(line.output, ec)) {
      *usageError = "--output " + line.output + " is not a folder, and several sources need one";
      return false;
    }
    folder = line.output;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  // The folder the outputs go into, or the one -o names an output file in: made if missing.
  std::string folderProblem;
  const std::string outputFolder =
      !folder.empty() ? folder : line.output.find('/') != std::string::npos ? FolderOf(line.output) : std::string();
  if (!outputFolder.empty()) {
    std::error_code ec;
    fs::create_directories(outputFolder, ec);
    if (ec) folderProblem = "cannot create the folder " + outputFolder + ": " + ec.message();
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
    p.container = line.format ? *line.format : SourceContainer(source);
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

    struct stat st {};
    const int sourceError = ::stat(source.c_str(), &st) == 0 ? 0 : errno;
    FileId outputId{};
    const bool outputExists = IdentityOf(p.output, &outputId);
    const std::string canonical = Canonical(p.output);
    if (!folderProblem.empty()) {
      p.refusal = folderProblem;
    } else if (sourceError != 0) {
      p.refusal = std::string("cannot open it: ") + std::strerror(sourceError);
    } else if (!S_ISREG(st.st_mode)) {
      p.refusal = "not a regular file";
    } else if (outputExists && inputs.count(outputId)) {
      const std::string& which = inputs[outputId];
      p.refusal = "the output " + p.output + " would replace " +
                  (which == line.picture && which != source ? "the picture " : "the source ") + which;
    } else if (Canonical(source) == canonical) {
      p.refusal = "the output " + p.output + " would replace the source";
    } else if (auto c = claimed.find(canonical); c != claimed.end()) {
      p.refusal = "the output " + p.output + " is already that of " + c->second;
    } else if (outputExists && line.existing == ExistingOutput::Skip) {
      p.skip = true;
    } else if (outputExists && line.existing == ExistingOutput::Refuse) {
      p.refusal = "the output " + p.output + " exists (--overwrite replaces it, --skip-existing skips it)";
    }
    if (p.refusal.empty()) claimed.emplace(canonical, source);
    plan->push_back(std::move(p));
  }
  return true;
}

std::string TemporaryNamePart(const std::string& outputName, const std::string& host, size_t nameMax) {
  // What the rest of the name takes at most: the dots, the host, PID and N of up to 10 digits
  // each, the suffix. The part depends on nothing that changes between runs, so that a later run
  // finds a killed run's leftovers by it.
  constexpr size_t kNumberRoom = 10;
  const size_t rest = 4 + host.size() + 2 * kNumberRoom + std::strlen(kPartSuffix);
  if (rest + outputName.size() <= nameMax) return outputName;
  const std::string hash = "~" + Fnv1a64Hex(outputName);
  size_t keep = nameMax > rest + hash.size() ? std::min(outputName.size(), nameMax - rest - hash.size()) : 0;
  // Whole characters only: a cut UTF-8 sequence would make the name unreadable where it is shown.
  while (keep > 0 && keep < outputName.size() && (static_cast<unsigned char>(outputName[keep]) & 0xC0) == 0x80) --keep;
  return outputName.substr(0, keep) + hash;
}

std::string TemporaryNameFor(const std::string& output) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(output);
  const std::string host = HostName();
  return (output.find('/') == std::string::npos ? "" : folder + "/") + "." +
         TemporaryNamePart(NameOf(output), host, NameMaxOf(folder)) + "." + host + "." + std::to_string(getpid()) +
         "." + std::to_string(counter++) + kPartSuffix;
}

void RemoveStaleTemporaries(const std::string& output) {
  const std::string folder = FolderOf(output);
  const std::string host = HostName();
  const std::string prefix = "." + TemporaryNamePart(NameOf(output), host, NameMaxOf(folder)) + "." + host + ".";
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

std::string MoveIntoPlace(const std::string& temporary, const std::string& output, bool replace) {
  const auto cannot = [&](int error) { return "cannot give the finished output its name " + output + ": " + std::strerror(error); };
  const std::string appeared = "the output " + output + " appeared meanwhile; it is kept";
  if (replace) {
    // The replaced file's permission bits, not the new file's defaults: a file kept private
    // stays private. (The permission bits only: no set-id bit is carried over.)
    struct stat replaced {};
    if (::stat(output.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
      ::chmod(temporary.c_str(), replaced.st_mode & 0777);
    if (::rename(temporary.c_str(), output.c_str()) == 0) return {};
    return cannot(errno);
  }
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return appeared;
  if (errno != EINVAL && errno != ENOSYS) return cannot(errno);
  // File systems without that flag (some network ones): a hard link fails as well when the
  // name is taken.
  if (::link(temporary.c_str(), output.c_str()) != 0) return errno == EEXIST ? appeared : cannot(errno);
  ::unlink(temporary.c_str());
  return {};
}

std::string NamingTheOutput(std::string text, const std::string& temporary, const std::string& output) {
  if (temporary.empty()) return text;
  for (size_t at = text.find(temporary); at != std::string::npos; at = text.find(temporary, at + output.size()))
    text.replace(at, temporary.size(), output);
  return text;
}

}  // namespace cli
