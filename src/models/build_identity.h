// BuildIdentity: which site a build belongs to and its id there, and every name the server derives
// from them.
//
// An identity is made once, where a build enters the server (the queue's fetch of a site's pending
// builds, a download request naming a build), and travels with the build from then on: the queue,
// the builder and its steps, the logs and the status report all read it instead of deriving names
// again.
//
//   CompositeKey  the build id alone when the site key, trimmed of white space (Unicode spaces
//                 included), is empty; else the trimmed site key, "_" and the build id. Names the
//                 build's status entry and its artifact (storage/builds/<composite key>.apk).
//   MaskedKey     the composite key as logs and error texts show it: "****_42" (the site key
//                 masked), or the bare id.
//   DiskName      names the build's files that nothing outside the server relies on (workspace,
//                 cached downloads): the build id alone without a site key, else the first 16
//                 hexadecimal digits of the SHA-256 of the trimmed site key, "_" and the build id.
//                 Two sites sending the same id get different names, and no name holds a key.
//
// Thread safety: an immutable value; copies may be read from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarvel::models {

class BuildIdentity {
 public:
  // No build: every name empty.
  BuildIdentity() = default;
  // A build of the configured site (single-site mode).
  explicit BuildIdentity(std::string buildID) : BuildIdentity("", "", std::move(buildID)) {}
  // A build of the site at `siteURL` with that site's own key (hosted mode). Either may be empty.
  BuildIdentity(std::string siteURL, std::string siteKey, std::string buildID);

  const std::string& SiteURL() const { return siteURL_; }
  // The key as the site gave it (not trimmed): the last segment of the site's API URLs.
  const std::string& SiteKey() const { return siteKey_; }
  const std::string& BuildID() const { return buildID_; }
  // Whether the build came from a site named with its own key, to which its keystore request and
  // its status report go; otherwise they go to the configured site.
  bool HasOwnSite() const { return !siteURL_.empty() && !siteKey_.empty(); }

  const std::string& CompositeKey() const { return compositeKey_; }
  const std::string& MaskedKey() const { return maskedKey_; }
  const std::string& DiskName() const { return diskName_; }

  // The text with every occurrence of the composite key replaced by its masked form: for error
  // texts and logs that may quote a path named by the composite key.
  std::string Hide(std::string_view text) const;
  std::string Hide(const std::string& text) const { return Hide(std::string_view(text)); }
  std::string Hide(const char* text) const { return Hide(std::string_view(text)); }
  std::string Hide(const std::filesystem::path& path) const { return Hide(std::string_view(path.native())); }
  Error Hide(const Error& error) const { return Error(Hide(std::string_view(error.Message()))); }

  friend bool operator==(const BuildIdentity&, const BuildIdentity&) = default;

 private:
  std::string siteURL_;
  std::string siteKey_;
  std::string buildID_;
  std::string compositeKey_;
  std::string maskedKey_;
  std::string diskName_;
};

// The composite key alone (see above).
std::string BuildCompositeKey(std::string_view siteKey, std::string_view buildID);

}  // namespace zarvel::models
