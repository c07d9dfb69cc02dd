// The project customizer: turns the workspace copy of a project template into the project of one
// app.
//
// Customize works on the workspace's Android project as the fetcher found it. It has the template
// data builder derive the build's TemplateData (which also installs downloaded icons and images
// into the project), and runs nineteen named steps in this order, stopping at the first failure:
//
//    1 "app ID and name"         app/build.gradle.kts: applicationId, namespace, versionCode,
//                                versionName (every match of each pattern)
//    2 "strings.xml"             res/values/strings.xml: the app_name string, escaped as Android
//                                reads string resources (EscapeStringResource), formatted="false"
//    3 "themes.xml"              renders themes.xml.tmpl          -> res/values/themes.xml
//    4 "themes-v29.xml"          renders themes-v29.xml.tmpl      -> res/values-v29/themes.xml
//    5 "AndroidManifest.xml"     renders AndroidManifest.xml.tmpl -> AndroidManifest.xml
//    6 "Color.kt" ... 13 "NetworkMonitor.kt"
//                                render the app's sources into java/<PackagePath>/ (Color.kt and
//                                Theme.kt in ui/theme, NetworkErrorOverlay.kt and WebView.kt in
//                                ui/components, AppIcons.kt, MainActivity.kt,
//                                utils/NetworkMonitor.kt); step 11, "splash icon", writes
//                                res/drawable/splash_icon.xml (kSplashIconXML, services.h) when
//                                the splash screen has a logo
//   14 "old package cleanup"     removes the layout's sample package (appdata/layouts.h);
//                                skipped when the app's own package directory is that directory
//                                or lies inside it, since that is where steps 6 to 13 wrote
//   15 "PermissionBridge.kt"     renders PermissionBridge.kt.tmpl -> java/<PackagePath>/
//   16 "Firebase setup", 17 "FileProvider paths", 18 "Location services"   (services.h)
//   19 "network_security_config.xml"
//                                renders network_security_config.xml.tmpl
//                                                                 -> res/xml/network_security_config.xml
//
// (paths below app/src/main). Errors: "failed to build template data: ...", "failed to update
// <step name>: <the step's error>". Texts are inserted literally; the version name is escaped for a
// Kotlin string literal (EscapeKotlin), the app name for a string resource. Log fields and errors
// that name paths pass through the build identity's masking.
//
// Thread safety: a Customizer keeps nothing between builds; Customize may run for different
// workspaces on any number of threads at once (the engine guards its own cache).
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "android/appdata/template_data_builder.h"
#include "android/project.h"
#include "logging/logger.h"
#include "models/records.h"
#include "template_engine/engine.h"
#include "util/error.h"

namespace zarvel::android {

class Customizer {
 public:
  Customizer(std::shared_ptr<logging::Logger> logger, std::shared_ptr<const template_engine::Engine> engine,
             std::shared_ptr<const appdata::TemplateDataBuilder> dataBuilder);

  Status Customize(const Workspace& workspace, const models::BuildRequest& request) const;

 private:
  using StepOperation = Status (Customizer::*)(const Project&) const;
  struct Step {
    std::string_view name;
    StepOperation run;
  };
  static const Step kSteps[];

  Status updateBuildGradle(const Project& project) const;
  Status updateStrings(const Project& project) const;
  Status updateThemesXml(const Project& project) const;
  Status updateThemesV29Xml(const Project& project) const;
  Status updateManifest(const Project& project) const;
  Status updateColors(const Project& project) const;
  Status updateTheme(const Project& project) const;
  Status updateNetworkErrorOverlay(const Project& project) const;
  Status updateAppIcons(const Project& project) const;
  Status updateWebView(const Project& project) const;
  Status updateSplashScreen(const Project& project) const;
  Status updateMainActivity(const Project& project) const;
  Status updateNetworkMonitor(const Project& project) const;
  Status deleteOldPackageDir(const Project& project) const;
  Status updatePermissionBridge(const Project& project) const;
  Status updateNetworkSecurityConfig(const Project& project) const;
  Status setupFirebase(const Project& project) const;
  Status setupFileProviderPaths(const Project& project) const;
  Status setupLocationServices(const Project& project) const;

  Status render(const Project& project, std::string_view templateName, const std::filesystem::path& output) const;

  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<const template_engine::Engine> engine_;
  std::shared_ptr<const appdata::TemplateDataBuilder> dataBuilder_;
};

}  // namespace zarvel::android
