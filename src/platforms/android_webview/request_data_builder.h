// RequestDataBuilder: the server's template data builder until the full one (theme colours,
// navigation items, downloaded images and icons) is wired into NewBuilder.
//
// It takes what the build request says directly: names, ids, the website, web view and feature
// switches, permissions, Firebase settings, the theme name, versions (VersionName "1.0.0", VersionCode at least 1,
// AndroidVersionName defaulting to "1.0.0"), the build format, the layout flag with the layout id
// normalised ("blank", "content", "appbar"/"app_bar", "tabs"/"app_bar_tabs",
// "drawer"/"app_bar_drawer", anything else "blank"), and whether the splash screen is on. The
// application id must be a package name of at least two lower-case segments, each a letter
// followed by letters, digits or underscores: otherwise "invalid package configuration: ...". It
// downloads nothing, computes no colours and leaves the navigation lists empty.
//
// Thread safety: keeps no state; BuildTemplateData may run on any number of threads at once.
#pragma once

#include "shared/template_data_builder.h"

namespace zarvel::android_webview {

class RequestDataBuilder final : public shared::TemplateDataBuilder {
 public:
  Result<shared::TemplateData> BuildTemplateData(const models::BuildRequest& request,
                                                 const std::filesystem::path& projectDir) const override;
};

}  // namespace zarvel::android_webview
