// Fixtures for the Android builder's tests: a small template data builder, a set of small app
// templates, script Gradle wrappers and minimal project templates, and a keystore source.
//
// Thread safety: FakeDataBuilder and FakeKeystores may be called from any number of threads; the
// rest is for the test thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "android/appdata/template_data_builder.h"
#include "models/records.h"
#include "site/site_client.h"
#include "template_engine/file_set.h"

namespace zarvel::testing {

// The source directory of the project, for the real templates.
std::filesystem::path SourceDir();

// What a template data builder derives from a request's own fields: names, ids, package, versions,
// layout, permissions, Firebase and the splash switch.
android::appdata::TemplateData DataFor(const models::BuildRequest& request);

class FakeDataBuilder final : public android::appdata::TemplateDataBuilder {
 public:
  using Function = std::function<Result<android::appdata::TemplateData>(const models::BuildRequest&, const std::filesystem::path&)>;
  // Unset: DataFor.
  explicit FakeDataBuilder(Function function = {}) : function_(std::move(function)) {}
  Result<android::appdata::TemplateData> BuildTemplateData(const models::BuildRequest& request,
                                                 const std::filesystem::path& projectDir) const override;
  int Calls() const { return calls_.load(); }

 private:
  Function function_;
  mutable std::atomic<int> calls_{0};
};

// The eleven app templates the customizer renders, each a line or two that names the template and
// the app's package.
std::shared_ptr<template_engine::MemoryFileSet> SmallAppTemplates();
// The names of those templates.
const std::vector<std::string>& AppTemplateNames();

// A Gradle wrapper script that writes the expected artifact of its task (app-release.apk,
// app-debug.aab, ...) and prints the task, its working directory and `extra` lines of shell.
std::string ArtifactWritingGradlew(std::string_view extra = "");

// Writes a minimal Android project at `base`: app/build.gradle.kts, build.gradle.kts,
// strings.xml, a sample package com/sample/content/kotlin and `gradlew` (0755).
void WriteMinimalProject(const std::filesystem::path& base, std::string_view gradlew);

// A copy of the real template directory of `layoutDirectory` ("blank", ...) at `destination`.
void CopyRealTemplate(std::string_view layoutDirectory, const std::filesystem::path& destination);

// Every regular file below `root` (path relative to root -> content), symbolic links not followed.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::filesystem::path& root);

// A keystore source that answers from memory and records its calls.
class FakeKeystores final : public site::KeystoreSource {
 public:
  struct Call {
    std::string KeystoreID, SiteURL, SiteKey;
    bool Dynamic = false;
  };
  explicit FakeKeystores(Result<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> DownloadKeystore(const std::string& keystoreID) const override;
  Result<std::string> DownloadKeystoreDynamic(const std::string& keystoreID, const std::string& siteURL,
                                              const std::string& siteKey) const override;
  std::vector<Call> Calls() const;

 private:
  Result<std::string> answer_;
  mutable std::mutex mutex_;
  mutable std::vector<Call> calls_;
};

// Permission bits of a path (not following a symbolic link).
unsigned ModeOf(const std::filesystem::path& path);

}  // namespace zarvel::testing
