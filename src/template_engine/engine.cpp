/*
 * Renders named templates through a cache of parsed ones, and inline text without it. A render
 * takes the parsed template from getTemplate, which either waits on another thread's load or runs
 * load itself, and then executes it with the caller's data. RenderFile builds on Render and
 * touches the disk only once the whole text is in memory. The cache map is the only state that
 * changes, and its mutex guards it.
 */
#include "template_engine/engine.h"

#include <fmt/format.h>

#include "util/files.h"

namespace zarvel::template_engine {

Engine::Engine(std::shared_ptr<const FileSet> templates, Limits limits)
    : templates_(std::move(templates)), limits_(limits) {}

Engine::Loaded Engine::load(std::string_view name) const {
  auto text = templates_->Read(name);
  if (!text) return Fail(Wrap(fmt::format("failed to read template {}", name), text.error()));
  auto parsed = Template::Parse(std::string(name), std::move(*text), limits_);
  if (!parsed) return Fail(Wrap(fmt::format("failed to parse template {}", name), parsed.error()));
  return parsed;
}

// The first thread to miss becomes the loader and owns the promise; the others get a future tied
// to it. Both paths return the same result, so a failed load reports its error to every thread
// that waited for it.
Engine::Loaded Engine::getTemplate(std::string_view name) const {
  std::shared_ptr<Entry> entry;
  std::shared_future<Loaded> result;  // each thread waits on its own copy
  std::promise<Loaded> promise;
  bool loader = false;
  {
    std::lock_guard lock(cacheMutex_);
    if (const auto found = templateCache_.find(name); found != templateCache_.end()) {
      result = found->second->result;
    } else {
      // The entry goes into the map before the load starts, so a thread arriving meanwhile finds
      // it and waits instead of reading the file again.
      entry = std::make_shared<Entry>(Entry{promise.get_future().share()});
      templateCache_.emplace(std::string(name), entry);
      loader = true;
    }
  }
  // Ready entries answer at once; one in progress makes this thread wait for its loader.
  if (!loader) return result.get();

  Loaded loaded = load(name);
  if (!loaded) {
    // A failure is not kept: the next render tries again. (The entry may already be gone, or
    // replaced, after a ClearCache.)
    std::lock_guard lock(cacheMutex_);
    // Comparing the pointers keeps this thread from erasing an entry that another loader put under
    // the same name after a ClearCache.
    if (const auto found = templateCache_.find(name); found != templateCache_.end() && found->second == entry) {
      templateCache_.erase(found);
    }
  }
  // Waiters are released only after a failed entry has left the map, so one that retries at once
  // does not meet the same failure again.
  promise.set_value(loaded);
  return loaded;
}

Result<std::string> Engine::Render(std::string_view name, const Value& data) const {
  auto parsed = getTemplate(name);
  if (!parsed) return Fail(parsed.error());
  // `parsed` shares ownership of the template, so a ClearCache during execution cannot destroy it.
  auto text = (*parsed)->Execute(data);
  if (!text) return Fail(Wrap("failed to execute template", text.error()));
  return text;
}

Status Engine::RenderFile(std::string_view name, const Value& data, const std::filesystem::path& output) const {
  return RenderFile(name, data, output, output.string());
}

Status Engine::RenderFile(std::string_view name, const Value& data, const std::filesystem::path& output,
                          std::string_view shownOutput) const {
  auto text = Render(name, data);
  if (!text) return Fail(Wrap(fmt::format("failed to render template {}", name), text.error()));
  // A bare file name has an empty parent path, and there is no directory to make.
  if (const auto parent = output.parent_path(); !parent.empty()) {
    if (auto status = util::MakeDirs(parent, 0755); !status) {
      return Fail(Wrap("failed to create output directory", status.error()));
    }
  }
  if (auto status = util::WriteFile(output, *text, 0644); !status) {
    return Fail(Wrap(fmt::format("failed to write file {}", shownOutput), status.error()));
  }
  return Ok();
}

Result<std::string> Engine::RenderString(std::string_view text, const Value& data) const {
  auto parsed = Template::Parse("inline", std::string(text), limits_);
  if (!parsed) return Fail(Wrap("failed to parse template", parsed.error()));
  auto rendered = (*parsed)->Execute(data);
  if (!rendered) return Fail(Wrap("failed to execute template", rendered.error()));
  return rendered;
}

// A load in progress still answers the threads waiting for it, but its result is not put back into
// the emptied cache.
void Engine::ClearCache() {
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> old;
  {
    std::lock_guard lock(cacheMutex_);
    old.swap(templateCache_);
  }
  // The old entries go here, outside the lock; renders that still hold one keep it alive.
}

}  // namespace zarvel::template_engine
