// The layout of src/: the folders' includes run in one direction, the template engine needs only
// the utilities, and each folder's library links exactly the folders it includes. A new include
// that breaks one of these fails here, naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zarvel {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(ZARVEL_SOURCE_DIR) / "src";

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder of a path below src/, "." for src/ itself.
std::string folderOf(const fs::path& relative) {
  const fs::path parent = relative.parent_path();
  return parent.empty() ? "." : parent.generic_string();
}

struct Include {
  std::string file;    // the including file, below src/
  std::string folder;  // the folder it includes from
};

// Every project include of every source file, by the including file's folder.
std::map<std::string, std::vector<Include>> includesByFolder() {
  static const std::regex kInclude(R"re(^#include "([^"]+)")re");
  std::map<std::string, std::vector<Include>> includes;
  for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".inc")) continue;
    const fs::path relative = entry.path().lexically_relative(kSource);
    const std::string folder = folderOf(relative);
    std::istringstream lines(read(entry.path()));
    includes[folder];  // every folder with sources is listed, also without includes
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, kInclude)) continue;
      const std::string included = folderOf(match[1].str());
      if (included != folder) includes[folder].push_back({relative.generic_string(), included});
    }
  }
  return includes;
}

std::set<std::string> foldersIncluded(const std::vector<Include>& includes) {
  std::set<std::string> folders;
  for (const Include& include : includes) folders.insert(include.folder);
  return folders;
}

TEST(SourceLayout, FoldersIncludeEachOtherWithoutCycles) {
  const auto includes = includesByFolder();
  ASSERT_GT(includes.size(), 10u);
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    state[folder] = 1;
    path.push_back(folder);
    const auto it = includes.find(folder);
    if (it != includes.end()) {
      for (const std::string& next : foldersIncluded(it->second)) {
        if (state[next] == 1) {
          std::string cycle;
          for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) cycle += *at + " -> ";
          ADD_FAILURE() << "include cycle: " << cycle << next;
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[folder] = 2;
  };
  for (const auto& [folder, list] : includes) {
    if (state[folder] == 0) visit(folder);
  }
}

TEST(SourceLayout, NoFolderIncludesAFolderAboveIt) {
  for (const auto& [folder, list] : includesByFolder()) {
    for (const Include& include : list) {
      const bool above = include.folder == "." || folder.starts_with(include.folder + "/");
      EXPECT_FALSE(above) << include.file << " includes from " << include.folder << ", a folder above it";
    }
  }
}

TEST(SourceLayout, TheTemplateEngineNeedsOnlyTheUtilities) {
  const auto includes = includesByFolder();
  ASSERT_TRUE(includes.contains("template_engine"));
  for (const Include& include : includes.at("template_engine")) {
    EXPECT_EQ(include.folder, "util") << include.file << " includes from " << include.folder;
  }
}

// Each folder's libraries (zarvel_library in its CMakeLists.txt) link exactly the libraries of the
// folders it includes: no missing link, no link to a folder it does not use.
TEST(SourceLayout, EachLibraryLinksTheFoldersItIncludes) {
  static const std::regex kLibrary(R"(zarvel_library\((\w+)([^)]*)\))");
  static const std::regex kDependency(R"(\bzarvel_(\w+))");
  std::map<std::string, std::string> folderOfLibrary;
  std::map<std::string, std::set<std::string>> linked;  // folder -> libraries its libraries link
  for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
    if (entry.path().filename() != "CMakeLists.txt") continue;
    const std::string folder = folderOf(entry.path().lexically_relative(kSource));
    const std::string text = read(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kLibrary); it != std::sregex_iterator(); ++it) {
      folderOfLibrary[(*it)[1].str()] = folder;
      const std::string all = (*it)[2].str();
      const size_t deps = all.find("DEPS");
      const std::string arguments = deps == std::string::npos ? "" : all.substr(deps);
      for (auto dep = std::sregex_iterator(arguments.begin(), arguments.end(), kDependency);
           dep != std::sregex_iterator(); ++dep) {
        linked[folder].insert((*dep)[1].str());
      }
    }
  }
  ASSERT_GT(folderOfLibrary.size(), 10u);

  for (const auto& [folder, list] : includesByFolder()) {
    if (folder == ".") continue;  // the program itself links everything
    std::set<std::string> linkedFolders;
    for (const std::string& library : linked[folder]) {
      ASSERT_TRUE(folderOfLibrary.contains(library)) << folder << " links zarvel_" << library << ", which is no library";
      if (folderOfLibrary[library] != folder) linkedFolders.insert(folderOfLibrary[library]);
    }
    EXPECT_EQ(linkedFolders, foldersIncluded(list)) << "the libraries of src/" << folder;
  }
}

}  // namespace
}  // namespace zarvel
