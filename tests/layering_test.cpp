// The house's rules for includes, read from the sources of src/: which folder may include which
// (dependencies point down), where the toolkit's widgets and FFmpeg may be seen, and that the AVI
// services need the standard library and POSIX alone. The libraries' include roots keep most of
// this from compiling at all (cmake/KelvaneTarget.cmake); FFmpeg's headers and the C library's
// lie on every compiler's path, so their rules are this test's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each folder of src/ and what its files may include besides their own folder: folders (their
// own files, not the folders below them) or single headers. What a folder may include, the
// folders that use it may include too: a row names the layers just below it.
struct Layer {
  std::string folder;
  std::vector<std::string> uses;
};
const std::vector<Layer> kLayers = {
    {"platform", {}},  // error.h, result.h: the error type every layer returns
    {"platform/avi", {"platform/error.h", "platform/result.h"}},  // and the standard library and POSIX
    {"platform/gdi", {"platform"}},
    {"platform/sync", {"platform"}},
    {"platform/imaging", {"platform/avi", "platform/gdi", "platform/sync"}},
    {"platform/codec", {"platform/avi", "platform/gdi", "platform/sync"}},
    {"platform/media", {"platform/imaging", "platform/codec"}},
    {"platform/ui", {"platform/media"}},
    {"engine", {"platform/media"}},  // every platform service but the toolkit's windows
    {"cli", {"engine"}},
    {"dialogs", {"platform/ui"}},
    {"overlay", {"dialogs"}},
    {"preview", {"overlay"}},
    {"mix", {"preview", "engine"}},
    {"app", {"mix"}},
};

// The only folders that see the toolkit's widgets, and FFmpeg's headers.
const std::set<std::string> kWidgetFolders = {"app", "platform/ui"};
const std::set<std::string> kFfmpegFolders = {"platform/codec", "platform/media"};
// The one folder held to the standard library and POSIX.
const std::string kSystemOnlyFolder = "platform/avi";

const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
const std::regex kFfmpeg(R"(^lib(av[a-z]*|sw[a-z]*|postproc)/.*)");
// <vector>, <cstdint>; <unistd.h>, <fcntl.h>; <sys/stat.h>.
const std::regex kSystem(R"(^[a-z_0-9]+$|^[a-z_0-9]+\.h$|^(sys|arpa|netinet|net)/[a-z_0-9]+\.h$)");

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// What `folder` may include: its own folder and its rows' uses, and theirs, down to the base.
std::set<std::string> Reach(const std::string& folder) {
  std::set<std::string> reach = {folder};
  std::vector<std::string> todo = {folder};
  while (!todo.empty()) {
    const std::string at = todo.back();
    todo.pop_back();
    for (const Layer& layer : kLayers) {
      if (layer.folder != at) continue;
      for (const std::string& used : layer.uses)
        if (reach.insert(used).second) todo.push_back(used);
    }
  }
  return reach;
}

bool HasRow(const std::string& folder) {
  return std::any_of(kLayers.begin(), kLayers.end(), [&](const Layer& l) { return l.folder == folder; });
}

// Every include of the .h and .cpp files under `src` that crosses the rules, as
// "FILE:LINE: includes NAME: why"; `widgetHeaders` are the names of the toolkit's widget headers.
std::vector<std::string> Crossings(const fs::path& src, const std::set<std::string>& widgetHeaders) {
  std::vector<std::string> found;
  for (const Layer& layer : kLayers)
    if (!fs::is_directory(src / layer.folder)) found.push_back("the table's folder " + layer.folder + " is not in src/");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src))
    if (entry.is_regular_file() && (entry.path().extension() == ".h" || entry.path().extension() == ".cpp"))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, src).generic_string();
    const std::string folder = FolderOf(name);
    if (!HasRow(folder)) {
      found.push_back(name + ": its folder " + (folder.empty() ? "src/" : folder) + " has no row in the layers' table");
      continue;
    }
    const std::set<std::string> reach = Reach(folder);
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string included = m[2];
      const std::string at = name + ":" + std::to_string(number) + ": includes " + included + ": ";
      if (m[1] == "\"") {
        const std::string target = included.find('/') == std::string::npos ? folder : FolderOf(included);
        if (!reach.count(target) && !reach.count(included))
          found.push_back(at + "above or beside " + folder + " (see the layers' table)");
        continue;
      }
      std::string widget = included;
      if (widget.rfind("QtWidgets/", 0) == 0) widget = widget.substr(10);
      if ((included == "QtWidgets" || widgetHeaders.count(widget)) && !kWidgetFolders.count(folder))
        found.push_back(at + "the toolkit's widgets belong to app/ and platform/ui/");
      else if (std::regex_match(included, kFfmpeg) && !kFfmpegFolders.count(folder))
        found.push_back(at + "FFmpeg belongs to platform/codec/ and platform/media/");
      else if (folder == kSystemOnlyFolder && !std::regex_match(included, kSystem))
        found.push_back(at + kSystemOnlyFolder + " takes the standard library and POSIX alone");
    }
  }
  return found;
}

std::set<std::string> InstalledWidgetHeaders() {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(KELVANE_QT_WIDGETS_DIR, error)) names.insert(entry.path().filename());
  return names;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Layering, NoIncludeCrossesTheRules) {
  const std::set<std::string> widgets = InstalledWidgetHeaders();
  ASSERT_TRUE(widgets.count("QWidget")) << "no widget headers in " << KELVANE_QT_WIDGETS_DIR;
  const std::vector<std::string> crossings = Crossings(fs::path(KELVANE_SOURCE_DIR) / "src", widgets);
  EXPECT_TRUE(crossings.empty()) << Lines(crossings);
}

// A tree of its own, with one include of each kind that must be found beside ones that must not.
TEST(Layering, EachKindOfCrossingIsFound) {
  testsupport::TempDir dir;
  const fs::path src = fs::path(dir.path()) / "src";
  for (const Layer& layer : kLayers) fs::create_directories(src / layer.folder);
  struct Planted {
    const char* file;
    const char* include;  // the whole directive's target, with its brackets
    bool crosses;
  };
  const Planted planted[] = {
      {"platform/avi/up.h", "\"engine/mix_errors.h\"", true},
      {"platform/avi/toolkit.cpp", "<QFile>", true},
      {"platform/avi/base.cpp", "\"platform/failpoints.h\"", true},
      {"platform/avi/fine.cpp", "<sys/stat.h>", false},
      {"platform/avi/fine.cpp", "<unistd.h>", false},
      {"platform/avi/fine.cpp", "<cstdint>", false},
      {"platform/avi/fine.cpp", "\"platform/error.h\"", false},
      {"platform/avi/fine.cpp", "\"platform/avi/avi_types.h\"", false},
      {"platform/gdi/up.h", "\"platform/imaging/bitmap.h\"", true},
      {"platform/imaging/beside.h", "\"platform/codec/compressors.h\"", true},
      {"platform/imaging/fine.cpp", "\"platform/gdi/dib_section.h\"", false},
      {"platform/media/fine.cpp", "\"platform/avi/avi_file.h\"", false},
      {"platform/codec/fine.cpp", "<libavcodec/avcodec.h>", false},
      {"engine/window.cpp", "\"platform/ui/window.h\"", true},
      {"engine/ffmpeg.cpp", "<libavformat/avformat.h>", true},
      {"engine/fine.cpp", "\"platform/media/muxer.h\"", false},
      {"cli/widget.cpp", "<QLabel>", true},
      {"cli/fine.cpp", "<QCoreApplication>", false},
      {"mix/widget.cpp", "<QtWidgets/QDialog>", true},
      {"mix/fine.cpp", "\"preview/source_video.h\"", false},
      {"mix/fine.cpp", "\"platform/sync/lock.h\"", false},
      {"platform/ui/fine.cpp", "<QtWidgets/QDialog>", false},
      {"app/front.cpp", "\"cli/batch.h\"", true},
      {"app/fine.cpp", "\"engine/mix_engine.h\"", false},
      {"app/fine.cpp", "<QWidget>", false},
      {"overlay/up.cpp", "\"preview/source_video.h\"", true},
      {"newfolder/a.cpp", "<vector>", true},
  };
  std::map<std::string, std::string> contents;
  for (const Planted& p : planted) contents[p.file] += std::string("#include ") + p.include + "\n";
  for (const auto& [file, text] : contents) {
    fs::create_directories((src / file).parent_path());
    testsupport::WriteFile((src / file).string(), "// planted\n" + text);
  }
  const std::vector<std::string> crossings = Crossings(src, {"QDialog", "QLabel", "QWidget"});
  for (const Planted& p : planted) {
    if (std::string(p.file) == "newfolder/a.cpp") continue;  // told for the file, not for an include
    std::string name = p.include;
    name = name.substr(1, name.size() - 2);
    const bool told = std::any_of(crossings.begin(), crossings.end(), [&](const std::string& c) {
      return c.rfind(std::string(p.file) + ":", 0) == 0 && c.find("includes " + name + ":") != std::string::npos;
    });
    EXPECT_EQ(told, p.crosses) << p.file << " including " << p.include << "\n" << Lines(crossings);
  }
  EXPECT_NE(std::find(crossings.begin(), crossings.end(),
                      "newfolder/a.cpp: its folder newfolder has no row in the layers' table"),
            crossings.end())
      << Lines(crossings);

  // A row for a folder that is gone is told too: the table stays true.
  fs::remove_all(src / "dialogs");
  const std::vector<std::string> stale = Crossings(src, {});
  EXPECT_NE(std::find(stale.begin(), stale.end(), "the table's folder dialogs is not in src/"), stale.end());
}

}  // namespace
