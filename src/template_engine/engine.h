// The template engine: renders templates by file name from a FileSet, keeping each parsed
// template for the life of the process.
//
// One Engine is shared by every user of a set of templates (the Android builder makes one for the
// app's source templates, shared by every build worker). The data of a render is a Value. Errors:
//   Render        "failed to read template <name>: ...", "failed to parse template <name>: ...",
//                 "failed to execute template: ..."
//   RenderFile    "failed to render template <name>: <Render's error>",
//                 "failed to create output directory: ...", "failed to write file <path>: ..."
//   RenderString  "failed to parse template: ...", "failed to execute template: ..."
// The engine logs nothing; callers wrap and report errors.
//
// Cache: the first render of a name reads and parses the file once, also when several threads
// ask for it at the same moment (the later ones wait for the first one's result); the parsed
// template then stays until ClearCache. A failed read or parse is not kept, so the next render
// tries again. The cache's mutex is held only to look up, insert or replace entries, never while
// reading, parsing or executing.
//
// Thread safety: every operation may be called from any number of threads at once.
#pragma once

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "template_engine/file_set.h"
#include "template_engine/template.h"
#include "template_engine/value.h"
#include "util/error.h"

namespace zarvel::template_engine {

class Engine {
 public:
  explicit Engine(std::shared_ptr<const FileSet> templates, Limits limits = {});

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The text of the named template rendered with `data` as its root value.
  Result<std::string> Render(std::string_view name, const Value& data) const;

  // Renders the named template and writes it to `output` (mode 0644, parent directories 0755).
  // Nothing is written when rendering fails.
  Status RenderFile(std::string_view name, const Value& data, const std::filesystem::path& output) const;
  // The same, naming the output `shownOutput` in its own error texts: for an
  // output path that holds a secret, such as a workspace named by a build's composite key.
  Status RenderFile(std::string_view name, const Value& data, const std::filesystem::path& output,
                    std::string_view shownOutput) const;

  // Renders template text given in place, named "inline" in errors; never cached.
  Result<std::string> RenderString(std::string_view text, const Value& data) const;

  // Forgets every parsed template; later renders read and parse again.
  void ClearCache();

 private:
  using Loaded = Result<std::shared_ptr<const Template>>;
  // A cache entry: the result of the one read and parse of a name, ready or in progress.
  struct Entry {
    std::shared_future<Loaded> result;
  };

  Loaded getTemplate(std::string_view name) const;
  Loaded load(std::string_view name) const;

  std::shared_ptr<const FileSet> templates_;
  Limits limits_;
  mutable std::mutex cacheMutex_;
  mutable std::map<std::string, std::shared_ptr<Entry>, std::less<>> templateCache_;
};

}  // namespace zarvel::template_engine
