// A stand-in for keytool, for tests that look at how it is called or make it fail.
//
// It is a shell script in a directory of its own. Each call records its arguments, one a line, in
// "<command>.args" ("genkeypair" or "list") and the password and locale variables it got in
// "<command>.env". -genkeypair writes "keystore of <alias>" to the -keystore file and records the
// mode of that file's directory in "directory-mode"; -list prints the two fingerprint lines
// "SHA1: sha1 of <keystore content>" and "SHA256: sha256 of <keystore content>".
//
// Thread safety: the script may run any number of times at once (the records are then of one of
// the calls); the object belongs to one test thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace zarvel::keystore::testing {

class FakeKeytool {
 public:
  FakeKeytool();

  // The script, and the directory that holds it (for PATH).
  std::filesystem::path Program() const { return bin_ / "keytool"; }
  const std::filesystem::path& BinDirectory() const { return bin_; }

  // The command ("genkeypair" or "list") prints `output` and exits with status 2.
  void Fail(std::string_view command, std::string_view output) const;
  // The command kills itself with SIGKILL.
  void Kill(std::string_view command) const;
  // -list prints `listing` instead of the fingerprint lines.
  void SetListing(std::string_view listing) const;
  // -genkeypair writes no keystore file.
  void WriteNoKeystore() const;
  // Each call reports its start to the site at `url` and waits for the answer.
  void ReportTo(std::string_view url) const;

  bool Called(std::string_view command) const;
  std::vector<std::string> Arguments(std::string_view command) const;
  // NAME -> value of the ZARVEL_KEYTOOL_* variables and LC_ALL.
  std::map<std::string, std::string> Environment(std::string_view command) const;
  // The mode of the keystore's directory in octal ("700").
  std::string DirectoryMode() const;

 private:
  std::string read(std::string_view name) const;

  zarvel::testing::TempDir dir_;
  std::filesystem::path bin_;
  std::filesystem::path records_;
};

}  // namespace zarvel::keystore::testing
