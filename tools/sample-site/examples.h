// The example builds a sample site hands out, and the release keystores they name.
//
// An examples directory holds one build request per "*.json" file, exactly as a site sends it in
// its pending-builds answer ({"id", "platform", "build_type", "created_at", "config"}); files are
// read in name order. Each must decode as the server decodes it (models/json.h), and its id must be
// one plain file name, unique in the directory.
//
// A "release" build whose config names a `keystore_file` gets that keystore made by the JDK's
// keytool when the site starts (keystore/keystore.h), into a private directory (mode 0700, the file
// 0600). Its passwords are the example's `keystore_password` and `key_password`, or, when the
// example leaves them empty, generated random values that the site then hands out with the build;
// the alias is `key_alias`, else "upload". Passwords are never printed.
//
// Thread safety: plain values and functions; an ExampleSet is read-only once prepared.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace zarvel::sample_site {

struct ExampleBuild {
  std::string ID;
  std::filesystem::path File;
  nlohmann::ordered_json Build;  // the build object as handed out, signing values filled in
};

struct ExampleSet {
  std::vector<ExampleBuild> Builds;
  // Keystore name (the builds' keystore_file) to the keystore file's bytes.
  std::map<std::string, std::string> Keystores;
};

// Reads every "*.json" build of `directory`. Errors name the file: "examples/x.json: ...".
Result<ExampleSet> LoadExamples(const std::filesystem::path& directory);

// Makes the keystore of every release build that names one, in `directory` (created 0700), and
// fills in the build's signing values. Calls `made(build id, keystore name, alias)` after each.
Status PrepareKeystores(ExampleSet& examples, const std::filesystem::path& directory,
                        const std::function<void(const std::string&, const std::string&, const std::string&)>& made);

// Standard base64 with padding, as keystore::EncodeBase64 writes it.
Result<std::string> DecodeBase64(std::string_view text);

}  // namespace zarvel::sample_site
