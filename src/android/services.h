// The optional services of the generated app: the last three customization steps, each switched
// by one flag of the TemplateData and doing nothing but a debug log line when it is off.
//
// setupFirebase (FirebaseEnabled): checks GoogleServicesJSON (checkGoogleServices) and writes it
//   to app/google-services.json;
//   declares the Google services plugin (4.5.0, with the Compose compiler plugin at 2.2.21) in the
//   root build.gradle.kts, applies it in app/build.gradle.kts, adds the Firebase BOM (35.1.0) and
//   messaging in front of the dependency marker ("\n    // Debug"), writes the notification icon
//   (res/drawable/ic_stat_notification.xml, kNotificationIconXML) and
//   services/MyFirebaseMessagingService.kt into the app's package.
// setupFileProviderPaths (Permissions.Camera): writes app/src/main/res/xml/file_paths.xml.
// setupLocationServices (Permissions.Location): adds play-services-location 21.4.0 in front of the
//   dependency marker.
//
// A file that already names what a step would add is left as it is in that respect; a pattern or
// marker not found is no error. Blocks put in front of the marker each end with an empty line, so
// that with both services the dependencies read: Firebase, location, then the marker line.
//
// Thread safety: functions only; each works on its own build's project.
#pragma once

#include <string>
#include <string_view>

#include "android/project.h"
#include "logging/logger.h"
#include "util/error.h"

namespace zarvel::android {

Status setupFirebase(const Project& project, logging::Logger& logger);
Status setupFileProviderPaths(const Project& project, logging::Logger& logger);
Status setupLocationServices(const Project& project, logging::Logger& logger);

// Fails unless `json` is JSON with an Android client for the application id (a client whose
// client_info.android_client_info.package_name is it): "google-services.json is not valid JSON:
// ...", "google-services.json has no Android client for the application id <id> (it has: <ids>)".
// Gradle's services plugin would refuse such a file too, minutes later and obscurely.
Status checkGoogleServices(std::string_view json, std::string_view applicationID);

// The messaging service's Kotlin source for the app's package (as Kotlin writes it).
std::string firebaseMessagingServiceSource(std::string_view packageName);

// The content of file_paths.xml: the camera captures' cache folder, the only files the app shares.
inline constexpr std::string_view kFilePathsXML =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<paths>\n"
    "    <cache-path name=\"captures\" path=\"captures/\" />\n"
    "</paths>\n";

// The splash screen's icon, res/drawable/splash_icon.xml: the splash logo (res/drawable/splash_logo)
// inset into the middle of the 288 dp icon area, where the 136 dp square fits whole inside the
// 192 dp circle that Android 12 and later show of an icon without a background.
inline constexpr std::string_view kSplashIconXML =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<inset xmlns:android=\"http://schemas.android.com/apk/res/android\"\n"
    "    android:drawable=\"@drawable/splash_logo\"\n"
    "    android:inset=\"76dp\" />\n";

// The small icon of the app's notifications: a white bell on transparency. Android draws a
// notification's small icon from its alpha channel alone, so the launcher icon would show as a
// blank square; the manifest names this one for the messages the system shows itself as well.
inline constexpr std::string_view kNotificationIconXML =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<vector xmlns:android=\"http://schemas.android.com/apk/res/android\"\n"
    "    android:width=\"24dp\"\n"
    "    android:height=\"24dp\"\n"
    "    android:viewportWidth=\"24\"\n"
    "    android:viewportHeight=\"24\">\n"
    "    <path\n"
    "        android:fillColor=\"#FFFFFFFF\"\n"
    "        android:pathData=\"M12,22c1.1,0 2,-0.9 2,-2h-4c0,1.1 0.89,2 2,2zM18,16v-5c0,-3.07 -1.64,-5.64 -4.5,-6.32V4"
    "c0,-0.83 -0.67,-1.5 -1.5,-1.5s-1.5,0.67 -1.5,1.5v0.68C7.63,5.36 6,7.92 6,11v5l-2,2v1h16v-1l-2,-2z\" />\n"
    "</vector>\n";

}  // namespace zarvel::android
