#include "keystore/fake_keytool.h"

#include <sys/stat.h>

#include <sstream>

#include "util/files.h"

namespace zarvel::keystore::testing {
namespace {

constexpr std::string_view kScript = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
records='@RECORDS@'
name=${1#-}
printf '%s\n' "$@" > "$records/$name.args"
env | grep -E '^(ZARVEL_KEYTOOL_[A-Z]+|LC_ALL)=' | sort > "$records/$name.env"
if [ -f "$records/report-to" ]; then curl -s -o /dev/null "$(cat "$records/report-to")/keytool/$name?pid=$$"; fi
if [ -f "$records/$name.kill" ]; then kill -KILL $$; fi
if [ -f "$records/$name.fail" ]; then cat "$records/$name.fail"; exit 2; fi
keystore=
alias=
previous=
for argument in "$@"; do
  case $previous in
    -keystore) keystore=$argument ;;
    -alias) alias=$argument ;;
  esac
  previous=$argument
done
case $name in
  genkeypair)
    stat -c %a "$(dirname "$keystore")" > "$records/directory-mode"
    [ -f "$records/no-keystore" ] || printf 'keystore of %s' "$alias" > "$keystore"
    echo "Generating 2,048 bit RSA key pair"
    ;;
  list)
    if [ -f "$records/listing" ]; then cat "$records/listing"; exit 0; fi
    content=$(cat "$keystore")
    printf 'Alias name: %s\nCertificate fingerprints:\n\t SHA1: sha1 of %s\n\t SHA256: sha256 of %s\n' "$alias" "$content" "$content"
    ;;
esac
)sh";

}  // namespace

FakeKeytool::FakeKeytool() : bin_(dir_ / "bin"), records_(dir_ / "records") {
  std::filesystem::create_directories(records_);
  std::string script(kScript);
  script.replace(script.find("@RECORDS@"), 9, records_.string());
  dir_.Write("bin/keytool", script);
  std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
}

void FakeKeytool::Fail(std::string_view command, std::string_view output) const {
  (void)util::WriteFile(records_ / (std::string(command) + ".fail"), output);
}

void FakeKeytool::Kill(std::string_view command) const {
  (void)util::WriteFile(records_ / (std::string(command) + ".kill"), "");
}

void FakeKeytool::SetListing(std::string_view listing) const { (void)util::WriteFile(records_ / "listing", listing); }

void FakeKeytool::WriteNoKeystore() const { (void)util::WriteFile(records_ / "no-keystore", ""); }

void FakeKeytool::ReportTo(std::string_view url) const { (void)util::WriteFile(records_ / "report-to", url); }

bool FakeKeytool::Called(std::string_view command) const {
  return std::filesystem::exists(records_ / (std::string(command) + ".args"));
}

std::string FakeKeytool::read(std::string_view name) const {
  auto content = util::ReadFile(records_ / name);
  return content ? *content : std::string();
}

std::vector<std::string> FakeKeytool::Arguments(std::string_view command) const {
  std::vector<std::string> lines;
  std::istringstream in(read(std::string(command) + ".args"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> FakeKeytool::Environment(std::string_view command) const {
  std::map<std::string, std::string> variables;
  std::istringstream in(read(std::string(command) + ".env"));
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    variables[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return variables;
}

std::string FakeKeytool::DirectoryMode() const {
  std::string mode = read("directory-mode");
  while (!mode.empty() && mode.back() == '\n') mode.pop_back();
  return mode;
}

}  // namespace zarvel::keystore::testing
