/*
 * Turns a fetched project template into one particular app, working on the files in the build's
 * workspace. Customize has the data builder derive the template data, checks the package path in
 * it, bundles data, workspace and identity into a Project and passes that to the steps of kSteps
 * in table order, stopping at the first error. A step renders a whole file through the engine,
 * edits an existing file by pattern, writes or removes files itself, or hands over to a function
 * of the same name outside the class. Steps share nothing but the Project and the files on disk,
 * so their order in the table matters where one removes what another wrote.
 */
#include "android/customizer.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <re2/re2.h>

#include "android/appdata/layouts.h"
#include "android/appdata/template_data_value.h"
#include "android/services.h"
#include "android/text_edits.h"
#include "template_engine/functions.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;

// The edits' patterns, compiled once; RE2 objects may be used by any number of threads.
struct Patterns {
  // Whitespace around the equals sign is optional. Since only whitespace may follow the name
  // before that sign, applicationIdSuffix = "x" is not matched; the same holds for versionName and
  // versionNameSuffix.
  re2::RE2 applicationId{R"(applicationId\s*=\s*"[^"]*")"};
  re2::RE2 namespaceName{R"(namespace\s*=\s*"[^"]*")"};
  re2::RE2 versionCode{R"(versionCode\s*=\s*\d+)"};
  re2::RE2 versionName{R"(versionName\s*=\s*"[^"]*")"};
  // Matches the entry only without further attributes and without markup in its value. The text
  // updateStrings puts in its place carries formatted="false", so a second run over the same file
  // would no longer match it.
  re2::RE2 appName{R"(<string name="app_name">[^<]*</string>)"};
  re2::RE2 rootProjectName{R"(rootProject\.name\s*=\s*"[^"]*")"};
};

// The first call compiles the patterns; the language makes threads that arrive during that
// initialisation wait for it.
const Patterns& patterns() {
  static const Patterns* const compiled = new Patterns();  // never destroyed: workers may outlive main
  return *compiled;
}

// The package path names directories below app/src/main/java: every part of it must be one plain
// directory name.
bool isUsablePackagePath(std::string_view path) {
  // An empty path would name the java source root itself rather than a package directory.
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    // For "com/shop/app" the parts are "com", "shop" and "app"; the last one has no slash after
    // it, which ends the loop with true. A trailing or doubled slash yields an empty part, which
    // is put to the same test as the others.
    const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!util::IsSafePathComponent(part)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

// The order is that of execution, and each name appears in the error text, as in "failed to update
// strings.xml". The old package cleanup has to know where the app's own sources went, since steps
// before it have already written there; a new step that reads sample sources belongs before it.
const Customizer::Step Customizer::kSteps[] = {
    {"app ID and name", &Customizer::updateBuildGradle},
    {"strings.xml", &Customizer::updateStrings},
    {"themes.xml", &Customizer::updateThemesXml},
    {"themes-v29.xml", &Customizer::updateThemesV29Xml},
    {"AndroidManifest.xml", &Customizer::updateManifest},
    {"Color.kt", &Customizer::updateColors},
    {"Theme.kt", &Customizer::updateTheme},
    {"NetworkErrorOverlay.kt", &Customizer::updateNetworkErrorOverlay},
    {"AppIcons.kt", &Customizer::updateAppIcons},
    {"WebView.kt", &Customizer::updateWebView},
    {"splash icon", &Customizer::updateSplashScreen},
    {"MainActivity.kt", &Customizer::updateMainActivity},
    {"NetworkMonitor.kt", &Customizer::updateNetworkMonitor},
    {"old package cleanup", &Customizer::deleteOldPackageDir},
    {"PermissionBridge.kt", &Customizer::updatePermissionBridge},
    {"Firebase setup", &Customizer::setupFirebase},
    {"FileProvider paths", &Customizer::setupFileProviderPaths},
    {"Location services", &Customizer::setupLocationServices},
    {"network_security_config.xml", &Customizer::updateNetworkSecurityConfig},
};

Customizer::Customizer(std::shared_ptr<logging::Logger> logger, std::shared_ptr<const template_engine::Engine> engine,
                       std::shared_ptr<const appdata::TemplateDataBuilder> dataBuilder)
    : logger_(std::move(logger)), engine_(std::move(engine)), dataBuilder_(std::move(dataBuilder)) {}

// A failure leaves the edits of earlier steps on disk: nothing is rolled back here. The caller
// discards the workspace instead, except in debug mode, where it stays for inspection.
Status Customizer::Customize(const Workspace& workspace, const models::BuildRequest& request) const {
  const models::BuildIdentity& identity = request.Identity;
  logger_->Info("Starting template customization", {{"build_id", request.ID},
                                                     {"template_dir", workspace.Root.string()},
                                                     {"base_dir", workspace.BaseDir.string()},
                                                     {"layout_template", request.Config.LayoutTemplate}});

  auto data = dataBuilder_->BuildTemplateData(request, workspace.BaseDir);
  if (!data) return Fail(Wrap("failed to build template data", data.error()));
  // Checked before any step runs, because steps write files below this path and the cleanup
  // compares it with the sample package to decide what to delete.
  if (!isUsablePackagePath(data->PackagePath)) {
    return Fail(Wrap("failed to build template data", Error("invalid package path " + util::Quote(data->PackagePath))));
  }

  // The data is converted to the engine's value form once, and every rendering step uses that one
  // value. The Data member serves the steps that need single fields.
  const Project project{workspace, *data, appdata::ToValue(*data), identity};
  for (const Step& step : kSteps) {
    if (auto status = (this->*step.run)(project); !status) {
      return Fail(Wrap(fmt::format("failed to update {}", step.name), status.error()));
    }
  }

  logger_->Info("Template customization completed successfully", {{"build_id", request.ID}});
  return Ok();
}

// The engine and the log line both get the path in the form project.Shown returns, while the file
// itself is written to the real path.
Status Customizer::render(const Project& project, std::string_view templateName, const fs::path& output) const {
  const std::string shown = project.Shown(output);
  if (auto status = engine_->RenderFile(templateName, project.Value, output, shown); !status) return status;
  logger_->Debug("Rendered template file", {{"template", templateName}, {"output", shown}});
  return Ok();
}

// The edits are chained on one string and reach the build file in a single write, so a failed read
// leaves it as it was. The settings file comes second: if it fails, the build file has already
// been changed.
Status Customizer::updateBuildGradle(const Project& project) const {
  const fs::path file = project.Dir.AppGradleFile();
  auto text = util::ReadFile(file);
  if (!text) return Fail(text.error());
  const appdata::TemplateData& data = project.Data;

  std::string edited =
      replaceRegex(*text, patterns().applicationId, fmt::format("applicationId = \"{}\"", data.AppID));
  edited = replaceRegex(edited, patterns().namespaceName, fmt::format("namespace = \"{}\"", data.AppID));
  edited = replaceRegex(edited, patterns().versionCode, fmt::format("versionCode = {}", data.VersionCode));
  // The version name lands inside a Kotlin string literal, where a raw quote would end the string
  // and a dollar sign could start a template expression.
  edited = replaceRegex(edited, patterns().versionName,
                        fmt::format("versionName = \"{}\"", template_engine::EscapeKotlin(data.AndroidVersionName)));
  if (auto status = util::WriteFile(file, edited, 0644); !status) return status;

  // The Gradle project takes the app's name, so that Gradle's output and the IDE show the app
  // rather than the layout it started from. A template without a settings file keeps its default.
  const fs::path settings = project.Dir.Path("settings.gradle.kts");
  // With an error code the query does not throw. A path that cannot be examined gives false, and
  // so is treated like a template without a settings file.
  std::error_code error;
  if (!fs::exists(settings, error)) return Ok();
  auto settingsText = util::ReadFile(settings);
  if (!settingsText) return Fail(settingsText.error());
  const std::string projectName = GradleProjectName(data.AppName, "app");
  return util::WriteFile(settings,
                         replaceRegex(*settingsText, patterns().rootProjectName,
                                      fmt::format("rootProject.name = \"{}\"", template_engine::EscapeKotlin(projectName))),
                         0644);
}

Status Customizer::updateStrings(const Project& project) const {
  const fs::path file = project.Source() / "res/values/strings.xml";
  auto text = util::ReadFile(file);
  if (!text) return Fail(text.error());
  // formatted="false" tells the Android resource compiler not to take percent signs for format
  // arguments; without it, a name with several of them, such as "5% to 10% off", could be
  // rejected.
  const std::string edited =
      replaceRegex(*text, patterns().appName,
                   fmt::format("<string name=\"app_name\" formatted=\"false\">{}</string>",
                               EscapeStringResource(project.Data.AppName)));
  return util::WriteFile(file, edited, 0644);
}

Status Customizer::updateThemesXml(const Project& project) const {
  return render(project, "themes.xml.tmpl", project.Source() / "res/values/themes.xml");
}

// Android prefers values-v29 over values from API level 29 on, so this file overrides the plain
// themes.xml there. The directory is created first because a template need not contain it.
Status Customizer::updateThemesV29Xml(const Project& project) const {
  const fs::path directory = project.Source() / "res/values-v29";
  if (auto status = util::MakeDirs(directory, 0755); !status) {
    return Fail(Wrap("failed to create values-v29 directory", status.error()));
  }
  return render(project, "themes-v29.xml.tmpl", directory / "themes.xml");
}

Status Customizer::updateManifest(const Project& project) const {
  return render(project, "AndroidManifest.xml.tmpl", project.Source() / "AndroidManifest.xml");
}

// Goes into the app's own package directory, not the sample package the template came with; the
// cleanup step relies on that to tell the two apart.
Status Customizer::updateColors(const Project& project) const {
  return render(project, "Color.kt.tmpl", project.PackageDir() / "ui/theme/Color.kt");
}

Status Customizer::updateTheme(const Project& project) const {
  return render(project, "Theme.kt.tmpl", project.PackageDir() / "ui/theme/Theme.kt");
}

Status Customizer::updateNetworkErrorOverlay(const Project& project) const {
  return render(project, "NetworkErrorOverlay.kt.tmpl", project.PackageDir() / "ui/components/NetworkErrorOverlay.kt");
}

Status Customizer::updateAppIcons(const Project& project) const {
  return render(project, "AppIcons.kt.tmpl", project.PackageDir() / "AppIcons.kt");
}

Status Customizer::updateWebView(const Project& project) const {
  return render(project, "WebView.kt.tmpl", project.PackageDir() / "ui/components/WebView.kt");
}

// Both conditions are needed: a splash screen that is enabled but has no logo gets no icon file,
// and the step still succeeds.
Status Customizer::updateSplashScreen(const Project& project) const {
  const appdata::SplashConfig& splash = project.Data.Splash;
  if (!splash.Enabled || !splash.HasLogo) {
    logger_->Debug("No splash logo, skipping the splash icon");
    return Ok();
  }
  // The platform splash screen draws its icon in a circle: the logo, inset so that it fits whole.
  const fs::path file = project.Source() / "res/drawable/splash_icon.xml";
  if (auto status = util::MakeDirs(file.parent_path(), 0755); !status) {
    return Fail(Wrap("failed to create drawable directory", status.error()));
  }
  return util::WriteFile(file, kSplashIconXML, 0644);
}

Status Customizer::updateMainActivity(const Project& project) const {
  return render(project, "MainActivity.kt.tmpl", project.PackageDir() / "MainActivity.kt");
}

Status Customizer::updateNetworkMonitor(const Project& project) const {
  return render(project, "NetworkMonitor.kt.tmpl", project.PackageDir() / "utils/NetworkMonitor.kt");
}

// Removes the sample sources the layout came with, after the app's own versions were rendered
// elsewhere. An unknown layout, a missing directory and an app living in the sample package all
// count as success.
Status Customizer::deleteOldPackageDir(const Project& project) const {
  const appdata::Layout* layout = appdata::FindLayout(project.Data.LayoutTemplate);
  if (layout == nullptr) {
    logger_->Warn("Unknown template type, skipping old package cleanup",
                  {{"layout_template", project.Data.LayoutTemplate}});
    return Ok();
  }
  const std::string_view sample = layout->SamplePackage;
  const fs::path directory = project.Source() / "java" / sample;
  const std::string shown = project.Shown(directory);

  struct stat info {};
  // lstat does not follow a symbolic link, so even a dangling one counts as present. Errors other
  // than a missing entry fall through to the removal.
  if (::lstat(directory.c_str(), &info) != 0 && errno == ENOENT) {
    logger_->Debug("Old package directory does not exist, skipping cleanup", {{"old_package_path", shown}});
    return Ok();
  }
  // Steps 6 to 12 wrote the app's own sources into its package directory: when that is the sample
  // directory or lies inside it, removing the sample would remove them too.
  const std::string_view own = project.Data.PackagePath;
  // The slash test keeps a mere common prefix from counting as containment. With the sample
  // "com/a", the packages "com/a" and "com/a/b" skip the cleanup, while "com/ab" has "b" at index
  // 5 and lets it go on. The size is compared first so that this index exists.
  if (own == sample || (own.size() > sample.size() && own.starts_with(sample) && own[sample.size()] == '/')) {
    logger_->Debug("Old package directory holds the app's own package, skipping cleanup",
                   {{"old_package_path", shown}, {"package_path", std::string(own)}});
    return Ok();
  }

  // A failed removal fails the build, since sources left below java would be compiled into the app
  // along with its own.
  std::error_code error;
  fs::remove_all(directory, error);
  if (error) {
    return Fail(fmt::format("failed to delete old package directory {}: {}", shown, error.message()));
  }
  logger_->Debug("Deleted old package directory", {{"old_package_path", shown}});
  return Ok();
}

// Runs after the cleanup, which is harmless because that step leaves the app's own package
// directory in place.
Status Customizer::updatePermissionBridge(const Project& project) const {
  return render(project, "PermissionBridge.kt.tmpl", project.PackageDir() / "PermissionBridge.kt");
}

Status Customizer::updateNetworkSecurityConfig(const Project& project) const {
  const fs::path directory = project.Source() / "res/xml";
  if (auto status = util::MakeDirs(directory, 0755); !status) {
    return Fail(Wrap("failed to create xml directory", status.error()));
  }
  return render(project, "network_security_config.xml.tmpl", directory / "network_security_config.xml");
}

// The namespace must be spelled out: inside the class the bare name finds this member function,
// which hides the free function and takes no logger.
Status Customizer::setupFirebase(const Project& project) const { return android::setupFirebase(project, *logger_); }

Status Customizer::setupFileProviderPaths(const Project& project) const {
  return android::setupFileProviderPaths(project, *logger_);
}

Status Customizer::setupLocationServices(const Project& project) const {
  return android::setupLocationServices(project, *logger_);
}

}  // namespace zarvel::android
