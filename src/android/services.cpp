/*
 * Turns a generated Android project into one with push messaging, shared capture files and
 * location, by editing its Gradle files as text and writing fixed resources and a Kotlin service
 * into it. The Firebase and location steps each read app/build.gradle.kts from disk, edit it and
 * write it back, so they must run one after the other on a project. They share one dependency
 * marker, which each inserted block puts back, and the order of the steps sets the order of the
 * blocks. A failure returns at once and leaves the files written before it in place.
 */
#include "android/services.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "android/text_edits.h"
#include "util/files.h"
#include "util/strings.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;

// This id is also the test for whether a build file needs the plugin. Both replacement texts below
// contain it, so a second run finds it and leaves the plugins block alone.
constexpr std::string_view kGoogleServicesPlugin = "com.google.gms.google-services";
// The leading line break and four spaces tie the match to a comment line at that indent. The two
// dependency blocks below end with the same text, so a change here has to be made there too, or
// the second insertion finds no marker.
constexpr std::string_view kDependencyMarker = "\n    // Debug";

// The compose plugin line as the last line of a plugins block: in the root build file with a
// version, in the app module's without.
struct Patterns {
  // Accepts whatever version the file has, since the replacement sets its own. The closing brace
  // must stand at the start of the very next line, which is what makes this the last entry of the
  // block.
  re2::RE2 rootComposePlugin{R"(id\("org\.jetbrains\.kotlin\.plugin\.compose"\) version "[^"]*" apply false\n\})"};
  // Without a version between the id and the line break, this cannot match the root file's line,
  // nor can the root pattern match this one.
  re2::RE2 appComposePlugin{R"(id\("org\.jetbrains\.kotlin\.plugin\.compose"\)\n\})"};
};

// The patterns are compiled on the first call and shared by all builds after that. C++ runs the
// initialisation of a function's static once even when several threads arrive together, and a
// const RE2 may be matched from several threads at the same time.
const Patterns& patterns() {
  static const Patterns* const compiled = new Patterns();  // never destroyed: workers may outlive main
  return *compiled;
}

// Starts at the id, as the pattern does, so the first line keeps the indent already in the file
// while the second brings its own four spaces. The final brace gives back the one the pattern
// consumed; without it the plugins block would stay open.
constexpr std::string_view kRootPlugins =
    "id(\"org.jetbrains.kotlin.plugin.compose\") version \"2.2.21\" apply false\n"
    "    id(\"com.google.gms.google-services\") version \"4.5.0\" apply false\n"
    "}";

// No versions here: Gradle takes them from the root build file, where the plugins are declared
// with "apply false". The two texts therefore have to name the same plugins.
constexpr std::string_view kAppPlugins =
    "id(\"org.jetbrains.kotlin.plugin.compose\")\n"
    "    id(\"com.google.gms.google-services\")\n"
    "}";

// Each block ends with an empty line, then the marker line follows.
constexpr std::string_view kFirebaseDependencies =
    "\n    // Firebase\n"
    "    implementation(platform(\"com.google.firebase:firebase-bom:35.1.0\"))\n"
    "    implementation(\"com.google.firebase:firebase-messaging\")\n"
    "\n    // Debug";

// Opens with a line break, so an empty line separates it from what came before, and ends with the
// marker, so that a later insertion still finds its place.
constexpr std::string_view kLocationDependencies =
    "\n    // Google Play Services Location\n"
    "    implementation(\"com.google.android.gms:play-services-location:21.4.0\")\n"
    "\n    // Debug";

// Stands six times in the template below: in the package line and in five imports. All of them
// have to be replaced, since the at signs make what is left invalid Kotlin.
constexpr std::string_view kPackagePlaceholder = "@PACKAGE@";

// The source relies on MainActivity, NOTIFICATION_CHANNEL_ID, PAGE_URL_EXTRA and
// createNotificationChannel in the app's root package, and on the icon setupFirebase writes. A
// message with neither title nor body shows nothing. The image's declared length may be missing,
// reported as -1, so readAtMost counts the bytes again while reading. For a 4000x3000 image
// decodeWithin tries 4000/2 = 2000, which is at least 1024, then 4000/4 = 1000, which is not, and
// so decodes at a sample size of 2. An image that cannot be fetched leaves a notification with
// text only.
constexpr std::string_view kMessagingService = R"kotlin(package @PACKAGE@.services

import android.app.NotificationManager
import android.app.PendingIntent
import android.content.Context
import android.content.Intent
import android.content.pm.ApplicationInfo
import android.graphics.Bitmap
import android.graphics.BitmapFactory
import android.util.Log
import androidx.core.app.NotificationCompat
import com.google.firebase.messaging.FirebaseMessagingService
import com.google.firebase.messaging.RemoteMessage
import @PACKAGE@.MainActivity
import @PACKAGE@.NOTIFICATION_CHANNEL_ID
import @PACKAGE@.PAGE_URL_EXTRA
import @PACKAGE@.R
import @PACKAGE@.createNotificationChannel
import java.io.ByteArrayOutputStream
import java.io.InputStream
import java.net.HttpURLConnection
import java.net.URL

class MyFirebaseMessagingService : FirebaseMessagingService() {

    companion object {
        private const val TAG = "FCMService"
        /** The longest a notification's image may take to connect, and then between two reads. */
        const val IMAGE_TIMEOUT_MS = 10_000

        /** The largest notification image fetched, in bytes; a larger one is left out. */
        const val MAX_IMAGE_BYTES = 5 * 1024 * 1024

        /** The longest side of a notification's picture, in pixels, after decoding. */
        const val MAX_IMAGE_SIDE_PX = 1024

        /**
         * The image at [imageUrl] (http or https) for a notification, or null: fetched with
         * [IMAGE_TIMEOUT_MS] to connect and to read, at most [MAX_IMAGE_BYTES], and decoded at the
         * least reduction that keeps its longer side at least [MAX_IMAGE_SIDE_PX].
         */
        fun fetchNotificationImage(imageUrl: String): Bitmap? {
            val url = try {
                URL(imageUrl)
            } catch (e: Exception) {
                return null
            }
            if (url.protocol != "https" && url.protocol != "http") return null
            val connection = url.openConnection() as HttpURLConnection
            return try {
                connection.connectTimeout = IMAGE_TIMEOUT_MS
                connection.readTimeout = IMAGE_TIMEOUT_MS
                if (connection.responseCode != HttpURLConnection.HTTP_OK) return null
                if (connection.contentLengthLong > MAX_IMAGE_BYTES) return null
                val bytes = connection.inputStream.use { readAtMost(it, MAX_IMAGE_BYTES) } ?: return null
                decodeWithin(bytes, MAX_IMAGE_SIDE_PX)
            } catch (e: Exception) {
                null
            } catch (e: OutOfMemoryError) {
                null
            } finally {
                connection.disconnect()
            }
        }

        /** All of [input], or null when it holds more than [limit] bytes. */
        fun readAtMost(input: InputStream, limit: Int): ByteArray? {
            val out = ByteArrayOutputStream()
            val buffer = ByteArray(16 * 1024)
            while (true) {
                val read = input.read(buffer)
                if (read < 0) return out.toByteArray()
                if (out.size() + read > limit) return null
                out.write(buffer, 0, read)
            }
        }

        /** [bytes] decoded as an image, reduced by a power of two while its longer side stays at least [maxSide]. */
        fun decodeWithin(bytes: ByteArray, maxSide: Int): Bitmap? {
            val bounds = BitmapFactory.Options().apply { inJustDecodeBounds = true }
            BitmapFactory.decodeByteArray(bytes, 0, bytes.size, bounds)
            if (bounds.outWidth <= 0 || bounds.outHeight <= 0) return null
            var sampleSize = 1
            while (maxOf(bounds.outWidth, bounds.outHeight) / (sampleSize * 2) >= maxSide) sampleSize *= 2
            val options = BitmapFactory.Options().apply { inSampleSize = sampleSize }
            return BitmapFactory.decodeByteArray(bytes, 0, bytes.size, options)
        }
    }

    /** Tokens and payloads reach the log of debug builds only. */
    private val debugBuild: Boolean
        get() = (applicationInfo.flags and ApplicationInfo.FLAG_DEBUGGABLE) != 0

    override fun onNewToken(token: String) {
        super.onNewToken(token)
        if (debugBuild) Log.d(TAG, "Refreshed token: $token")
    }

    override fun onMessageReceived(remoteMessage: RemoteMessage) {
        super.onMessageReceived(remoteMessage)
        if (debugBuild) Log.d(TAG, "From: ${remoteMessage.from}")

        // A "url" in the data opens that page of the app's site when the notification is tapped;
        // MainActivity ignores any other address.
        val pageUrl = remoteMessage.data[PAGE_URL_EXTRA]

        // One notification per message: the notification part's texts, else the data's "title"
        // and "body"; each part fills in what the other lacks.
        val notification = remoteMessage.notification
        val data = remoteMessage.data
        if (debugBuild && data.isNotEmpty()) Log.d(TAG, "Message data payload: $data")
        val title = notification?.title ?: data["title"] ?: ""
        val body = notification?.body ?: data["body"] ?: ""
        val image = notification?.imageUrl?.toString() ?: data["image"]
        if (title.isNotEmpty() || body.isNotEmpty()) {
            showNotification(title, body, image, pageUrl)
        }
    }

    private fun showNotification(title: String, body: String, imageUrl: String?, pageUrl: String?) {
        val notificationId = System.currentTimeMillis().toInt()
        val intent = Intent(this, MainActivity::class.java).apply {
            addFlags(Intent.FLAG_ACTIVITY_CLEAR_TOP or Intent.FLAG_ACTIVITY_SINGLE_TOP)
            if (!pageUrl.isNullOrEmpty()) putExtra(PAGE_URL_EXTRA, pageUrl)
        }
        // One pending intent per notification, so that each opens its own page.
        val pendingIntent = PendingIntent.getActivity(
            this,
            notificationId,
            intent,
            PendingIntent.FLAG_ONE_SHOT or PendingIntent.FLAG_IMMUTABLE or PendingIntent.FLAG_UPDATE_CURRENT
        )

        val builder = NotificationCompat.Builder(this, NOTIFICATION_CHANNEL_ID)
            .setSmallIcon(R.drawable.ic_stat_notification)
            .setContentTitle(title)
            .setContentText(body)
            .setAutoCancel(true)
            .setPriority(NotificationCompat.PRIORITY_HIGH)
            .setContentIntent(pendingIntent)

        if (!imageUrl.isNullOrEmpty()) {
            try {
                val bitmap: Bitmap? = fetchNotificationImage(imageUrl)
                if (bitmap != null) {
                    builder.setLargeIcon(bitmap)
                    builder.setStyle(
                        NotificationCompat.BigPictureStyle()
                            .bigPicture(bitmap)
                            .bigLargeIcon(null as Bitmap?)
                    )
                }
            } catch (e: Exception) {
                Log.w(TAG, "Failed to show the notification image")
            }
        }

        val notificationManager = getSystemService(Context.NOTIFICATION_SERVICE) as NotificationManager
        // A message may come before the app's activity has ever run.
        createNotificationChannel(this)
        notificationManager.notify(notificationId, builder.build())
    }
}
)kotlin";

}  // namespace

// Returns at the first client whose package name equals the id exactly, case included, and gathers
// the other names for the message until then. A document without a usable client list is no
// separate error: it ends in the same failure, with "none" as the names.
Status checkGoogleServices(std::string_view json, std::string_view applicationID) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& error) {
    // This view points into the exception's own text, so the message has to be formatted before
    // the handler ends.
    std::string_view what = error.what();
    if (const size_t end = what.find("] "); what.starts_with("[json.exception.") && end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
    return Fail(fmt::format("google-services.json is not valid JSON: {}", what));
  }
  std::vector<std::string> found;
  // Each type is checked before it is indexed, because operator[] with a key throws on an array or
  // a number, and this part is outside the try block. A top-level "[]" therefore falls through to
  // the failure below.
  if (document.is_object() && document.contains("client") && document["client"].is_array()) {
    for (const auto& client : document["client"]) {
      // Walks down the three nested keys with a pointer, which avoids copying the JSON. It becomes
      // null as soon as a level is no object or lacks the key; the const operator[] must not be
      // asked for a missing key, hence the contains call before it.
      const auto* name = &client;
      for (const char* key : {"client_info", "android_client_info", "package_name"}) {
        name = name->is_object() && name->contains(key) ? &(*name)[key] : nullptr;
        if (name == nullptr) break;
      }
      // A client without a text package name is passed over rather than refused, so one odd entry
      // does not hide a matching one after it.
      if (name == nullptr || !name->is_string()) continue;
      if (name->get<std::string>() == applicationID) return Ok();
      found.push_back(name->get<std::string>());
    }
  }
  // With clients com.example.a and com.example.b and the id com.example.c, the message ends in
  // "(it has: com.example.a, com.example.b)". A name that occurs twice in the file is listed
  // twice.
  return Fail(fmt::format("google-services.json has no Android client for the application id {} (it has: {})",
                          applicationID, found.empty() ? "none" : util::Join(found, ", ")));
}

// The name is inserted as it is, so it has to be in the form Kotlin source accepts. For
// com.example.app the first line becomes "package com.example.app.services".
std::string firebaseMessagingServiceSource(std::string_view packageName) {
  return util::ReplaceAll(kMessagingService, kPackagePlaceholder, packageName);
}

// Checks the data before it writes anything, then goes through the JSON file, the root build file,
// the app's build file, the icon and the Kotlin service. Running it again is possible: the Gradle
// edits are skipped where their text is present, and the other files are written anew with the
// same content.
Status setupFirebase(const Project& project, logging::Logger& logger) {
  const appdata::TemplateData& data = project.Data;
  if (!data.FirebaseEnabled) {
    logger.Debug("Firebase not enabled, skipping FCM setup");
    return Ok();
  }
  logger.Info("Setting up Firebase/FCM");
  // Empty text would fail the JSON check as well, but as a syntax error; this names the real
  // cause.
  if (data.GoogleServicesJSON.empty()) return Fail("Firebase enabled but google-services.json content is empty");
  // Compares with the application id, not with the Kotlin package used further down, which is a
  // separate field. It comes before the write so that a file for another app never enters the
  // project.
  if (auto checked = checkGoogleServices(data.GoogleServicesJSON, data.AppID); !checked) return checked;

  // The app module's own folder is where the Google services plugin looks for this file.
  const fs::path servicesJSON = project.Path("app/google-services.json");
  if (auto status = util::WriteFile(servicesJSON, data.GoogleServicesJSON, 0644); !status) {
    return Fail(Wrap("failed to write google-services.json", status.error()));
  }
  logger.Debug("Wrote google-services.json", {{"path", project.Shown(servicesJSON)}});

  const fs::path rootBuild = project.Path("build.gradle.kts");
  auto root = util::ReadFile(rootBuild);
  if (!root) return Fail(Wrap("failed to read root build.gradle.kts", root.error()));
  std::string rootText = std::move(*root);
  // A mention of the id anywhere in the file counts as present, which keeps the plugin from being
  // declared twice.
  if (!contains(rootText, kGoogleServicesPlugin)) {
    rootText = replaceRegex(rootText, patterns().rootComposePlugin, kRootPlugins);
  }
  if (auto status = util::WriteFile(rootBuild, rootText, 0644); !status) {
    return Fail(Wrap("failed to update root build.gradle.kts", status.error()));
  }

  const fs::path appBuild = project.Path("app/build.gradle.kts");
  auto app = util::ReadFile(appBuild);
  if (!app) return Fail(Wrap("failed to read app build.gradle.kts", app.error()));
  std::string appText = std::move(*app);
  // The app file has its own check, so a project in which just one of the two files names the
  // plugin gets the other one completed.
  if (!contains(appText, kGoogleServicesPlugin)) {
    appText = replaceRegex(appText, patterns().appComposePlugin, kAppPlugins);
  }
  // Checked apart from the plugin, since a file may have one without the other. The messaging line
  // carries no version and takes it from the BOM, so the two lines are added together.
  if (!contains(appText, "firebase-bom")) appText = replaceFirst(appText, kDependencyMarker, kFirebaseDependencies);
  if (auto status = util::WriteFile(appBuild, appText, 0644); !status) {
    return Fail(Wrap("failed to update app build.gradle.kts", status.error()));
  }

  // The service's Kotlin source refers to this icon as R.drawable.ic_stat_notification, so it
  // would not compile without the file or under another file name.
  const fs::path drawables = project.Source() / "res/drawable";
  if (auto status = util::MakeDirs(drawables, 0755); !status) {
    return Fail(Wrap("failed to create drawable directory", status.error()));
  }
  if (auto status = util::WriteFile(drawables / "ic_stat_notification.xml", kNotificationIconXML, 0644); !status) {
    return Fail(Wrap("failed to write the notification icon", status.error()));
  }

  // Mirrors the ".services" at the end of the template's package line; the two should change
  // together.
  const fs::path servicesDir = project.PackageDir() / "services";
  if (auto status = util::MakeDirs(servicesDir, 0755); !status) {
    return Fail(Wrap("failed to create services directory", status.error()));
  }
  if (auto status = util::WriteFile(servicesDir / "MyFirebaseMessagingService.kt",
                                    firebaseMessagingServiceSource(data.KotlinPackage), 0644);
      !status) {
    return Fail(Wrap("failed to write FirebaseMessagingService", status.error()));
  }
  logger.Info("Firebase/FCM setup completed successfully");
  return Ok();
}

// Reads no flag of the data, so the file is written for whichever project is passed in. The
// content is constant, and repeating the step gives the same result.
Status setupFileProviderPaths(const Project& project, logging::Logger& logger) {
  // Every app has the provider: a page's file input may take a photo, a video or a recording.
  logger.Info("Setting up FileProvider paths for captures");
  const fs::path directory = project.Source() / "res/xml";
  if (auto status = util::MakeDirs(directory, 0755); !status) {
    return Fail(Wrap("failed to create xml directory", status.error()));
  }
  // Android derives the resource name from the file name, here @xml/file_paths, so renaming the
  // file breaks whatever refers to it by that name.
  const fs::path file = directory / "file_paths.xml";
  if (auto status = util::WriteFile(file, kFilePathsXML, 0644); !status) {
    return Fail(Wrap("failed to write file_paths.xml", status.error()));
  }
  logger.Debug("Created file_paths.xml", {{"path", project.Shown(file)}});
  return Ok();
}

// Reads the build file afresh from disk and so sees what setupFirebase has already added to it.
Status setupLocationServices(const Project& project, logging::Logger& logger) {
  if (!project.Data.Permissions.Location) {
    logger.Debug("Location permission not enabled, skipping location services setup");
    return Ok();
  }
  logger.Info("Setting up Google Play Services Location");
  const fs::path appBuild = project.Path("app/build.gradle.kts");
  auto app = util::ReadFile(appBuild);
  if (!app) return Fail(Wrap("failed to read app build.gradle.kts", app.error()));
  // Looks for the library's name without its version, so a dependency on another version is kept
  // and not doubled. In that case the file is not written at all.
  if (!contains(*app, "play-services-location")) {
    // After setupFirebase the first marker is the one its block put back, which places the
    // location lines behind the Firebase ones.
    const std::string edited = replaceFirst(*app, kDependencyMarker, kLocationDependencies);
    if (auto status = util::WriteFile(appBuild, edited, 0644); !status) {
      return Fail(Wrap("failed to update app build.gradle.kts with location dependency", status.error()));
    }
  }
  logger.Info("Google Play Services Location setup completed");
  return Ok();
}

}  // namespace zarvel::android
