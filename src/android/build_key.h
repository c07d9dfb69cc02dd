// BuildKey: a build's composite key together with the masked form that logs and errors show.
//
// The composite key (queue/composite_key.h) names a build's workspace
// (storage/workspaces/<key>) and its artifact (storage/builds/<key>.apk). In hosted mode it begins
// with the site's own key, which never appears in a log field or an error text: everything the
// Android builder logs or returns as an error and that may name the workspace or the artifact
// passes through Hide first, which writes "****_42" wherever "<site key>_42" stood.
//
// Thread safety: immutable after construction; may be read from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarvel::android {

class BuildKey {
 public:
  BuildKey(std::string_view siteKey, std::string_view buildID);

  const std::string& Key() const { return key_; }
  const std::string& Masked() const { return masked_; }
  const std::string& BuildID() const { return buildID_; }

  // The text with every occurrence of the composite key replaced by its masked form.
  std::string Hide(std::string_view text) const;
  std::string Hide(const std::string& text) const { return Hide(std::string_view(text)); }
  std::string Hide(const char* text) const { return Hide(std::string_view(text)); }
  std::string Hide(const std::filesystem::path& path) const { return Hide(std::string_view(path.native())); }
  Error Hide(const Error& error) const { return Error(Hide(std::string_view(error.Message()))); }

 private:
  std::string buildID_;
  std::string key_;
  std::string masked_;
};

}  // namespace zarvel::android
