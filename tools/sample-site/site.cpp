/*
 * Serves example builds over HTTP and records the status reports that come back. The constructor
 * installs the handlers, then Bind must succeed before Serve, which blocks until Stop. API
 * requests pass a key check before routing, while storage requests skip it. The report files are
 * the only record of progress: the status handler writes them and the pending handler leaves out
 * builds that have one, so progress survives a restart and deleting a report makes its build
 * pending again. Handlers run concurrently over constant examples and options, and a mutex guards
 * the output stream.
 */
#include "site.h"

#include <fmt/format.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "util/files.h"

namespace zarvel::sample_site {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Goes through every given byte instead of stopping at the first mismatch, so the time taken does
// not show how much of the key was right. The index wraps to stay within `key`, and the length bit
// catches repeats: "abcabc" matches "abc" byte for byte but is still refused. The empty-key test
// also prevents a modulo by zero.
bool sameKey(std::string_view given, std::string_view key) {
  if (key.empty()) return false;
  unsigned char difference = given.size() == key.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ key[i % key.size()]);
  }
  return difference == 0;
}

void answer(httplib::Response& out, int status, std::string_view message) {
  out.status = status;
  out.set_content(json{{"message", message}}.dump(), "application/json");
}

// The comparison is case-sensitive, so "icon.PNG" is sent as application/octet-stream.
std::string contentType(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".webp") return "image/webp";
  if (extension == ".zip") return "application/zip";
  return "application/octet-stream";
}

// The first line of a text, at most 200 bytes of it, with control characters shown as blanks.
std::string oneLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  std::string line(text.substr(0, 200));
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  // `text` was already cut to its first line, so the dots mark a first line of over 200 bytes and
  // not the presence of further lines.
  return text.size() > 200 ? line + "..." : line;
}

std::string textOf(const json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// A duration that is missing or not an integer prints as 0. A completed build shows its artifact
// path, any other its "error", or its "message" when that is empty. The widths are minimums, so an
// id longer than 12 characters shifts the columns instead of being cut.
std::string ReportLine(const std::string& id, const json& body) {
  const auto duration = body.find("build_duration");
  const int64_t seconds = duration != body.end() && duration->is_number_integer() ? duration->get<int64_t>() : 0;
  const std::string status = textOf(body, "status");
  const std::string detail =
      status == "completed" ? textOf(body, "artifact_path") : oneLine(textOf(body, "error").empty() ? textOf(body, "message")
                                                                                                    : textOf(body, "error"));
  return fmt::format("[report] {:<12} {:<9} {:>5} s  {}", id, status, seconds, detail);
}

SampleSite::SampleSite(ExampleSet examples, SiteOptions options, std::FILE* out)
    : examples_(std::move(examples)), options_(std::move(options)), out_(out), http_(std::make_unique<httplib::Server>()) {
  // The handlers capture `this`, so the object must stay at one address, which the deleted copy
  // operations ensure.
  install();
}

// Defined here because the header only declares httplib::Server, and unique_ptr needs the complete
// type to delete it.
SampleSite::~SampleSite() = default;

Result<int> SampleSite::Bind(const std::string& host, int port) {
  // Made before listening, since the status handler writes into this directory and does not create
  // it.
  if (auto status = util::MakeDirs(options_.Reports, 0755); !status) return Fail(Wrap("reports directory", status.error()));
  // The library's two calls report differently, one with the port or a negative number, the other
  // with a bool. Both are reduced to a port, or -1 for failure.
  const int bound = port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return Fail(fmt::format("cannot listen on {}:{}", host, port));
  return bound;
}

Status SampleSite::Serve() {
  if (!http_->listen_after_bind()) return Fail("the listener stopped with an error");
  return Ok();
}

void SampleSite::Stop() { http_->stop(); }

void SampleSite::report(const std::string& id, const json& body) {
  // Status requests can arrive on several threads at once. The lock keeps each line and its flush
  // together.
  const std::lock_guard lock(outMutex_);
  std::fputs((ReportLine(id, body) + "\n").c_str(), out_);
  std::fflush(out_);
}

void SampleSite::install() {
  httplib::Server& http = *http_;
  // Every API path ends in the key; a wrong one never reaches a handler.
  http.set_pre_routing_handler([this](const httplib::Request& in, httplib::Response& out) {
    if (!in.path.starts_with("/api/")) return httplib::Server::HandlerResponse::Unhandled;
    // The path starts with "/api/", so a slash is always found. What follows the last one is taken
    // as the key, and a path ending in a slash gives an empty key, which is refused.
    const std::string_view key = std::string_view(in.path).substr(in.path.rfind('/') + 1);
    if (sameKey(key, options_.Key)) return httplib::Server::HandlerResponse::Unhandled;
    answer(out, 401, "Invalid key");
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& out) {
    // Runs for error statuses set by the handlers too, so a body that is already there is kept,
    // and only bare errors such as an unmatched route get a message.
    if (out.body.empty()) answer(out, out.status, out.status == 404 ? "Not found" : "Request failed");
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
    answer(out, 500, "Internal error");
  });

  http.Get(R"(/api/v1/builds/pending/[^/]+)", [this](const httplib::Request&, httplib::Response& out) {
    nlohmann::ordered_json builds = nlohmann::ordered_json::array();
    for (const ExampleBuild& example : examples_.Builds) {
      std::error_code ignored;
      // If the check itself fails, exists returns false and the build is still offered.
      if (!fs::exists(options_.Reports / (example.ID + ".json"), ignored)) builds.push_back(example.Build);
    }
    nlohmann::ordered_json answer;
    answer["builds"] = std::move(builds);
    out.set_content(answer.dump(), "application/json");
  });

  http.Post(R"(/api/v1/builds/([^/]+)/status/[^/]+)", [this](const httplib::Request& in, httplib::Response& out) {
    const std::string id = in.matches[1];
    // Only ids from the loaded set get past this point. Those were checked to be plain file names,
    // so the paths built from `id` below stay in the reports directory.
    const bool known = std::ranges::any_of(examples_.Builds, [&](const ExampleBuild& b) { return b.ID == id; });
    if (!known) return answer(out, 404, "Build not found");
    // With exceptions turned off, malformed JSON yields a discarded value. That is not an object,
    // so the status stays empty and the request is answered 400.
    const json body = json::parse(in.body, nullptr, false);
    const std::string status = body.is_object() ? textOf(body, "status") : "";
    if (status != "completed" && status != "failed") {
      return answer(out, 400, "The body must be a JSON object with status \"completed\" or \"failed\"");
    }
    // Lies in the same directory as the final file, so the rename stays within one file system and
    // replaces an earlier report in one step.
    const fs::path temporary = options_.Reports / ("." + id + ".json.tmp");
    std::error_code error;
    if (auto written = util::WriteFile(temporary, in.body + "\n", 0644); !written) {
      return answer(out, 500, "Cannot keep the report");
    }
    fs::rename(temporary, options_.Reports / (id + ".json"), error);
    if (error) return answer(out, 500, "Cannot keep the report");
    // Printed only after the rename, so a line on the output means that the report has been kept.
    report(id, body);
    answer(out, 200, "Status recorded");
  });

  http.Get(R"(/api/v1/keystores/([^/]+)/download/[^/]+)", [this](const httplib::Request& in, httplib::Response& out) {
    const auto keystore = examples_.Keystores.find(in.matches[1]);
    if (keystore == examples_.Keystores.end()) return answer(out, 404, "Keystore not found");
    out.set_content(keystore->second, "application/octet-stream");
  });

  // Uploaded images and icon archives, public like a site's storage folder.
  http.Get(R"(/storage/(.+))", [this](const httplib::Request& in, httplib::Response& out) {
    fs::path path = options_.Files;
    const std::string relative = in.matches[1];
    // Checks each part before adding it to the path. For "a/b" the parts are "a" (0 to 1) and "b"
    // (2 to 3), and then start is 4 and the loop ends. The "<=" lets the empty part after a
    // trailing slash be checked as well.
    for (size_t start = 0; start <= relative.size();) {
      const size_t end = std::min(relative.find('/', start), relative.size());
      const std::string part = relative.substr(start, end - start);
      if (!util::IsSafePathComponent(part)) return answer(out, 404, "Not found");
      path /= part;
      start = end + 1;
    }
    std::error_code error;
    // A directory or a missing file gets the same 404 as a refused name, so the answer does not
    // tell them apart.
    if (!fs::is_regular_file(path, error)) return answer(out, 404, "Not found");
    auto content = util::ReadFile(path);
    if (!content) return answer(out, 404, "Not found");
    out.set_content(std::move(*content), contentType(path));
  });
}

}  // namespace zarvel::sample_site
