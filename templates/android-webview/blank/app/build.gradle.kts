// The app module. For each app the build server rewrites the application id, the namespace and
// the version lines, may add a release signing configuration, and adds the Firebase and location
// libraries in front of the debug-only dependencies when the app uses them.
import org.jetbrains.kotlin.gradle.dsl.JvmTarget

plugins {
    id("com.android.application")
    id("org.jetbrains.kotlin.android")
    id("org.jetbrains.kotlin.plugin.compose")
}

android {
    namespace = "com.sample.content.kotlin"
    compileSdk = 36

    defaultConfig {
        applicationId = "com.sample.content.kotlin"
        minSdk = 24
        targetSdk = 36
        versionCode = 1
        versionName = "1.0"
    }

    buildTypes {
        release {
            // R8 removes the code, and then the resources, that the app does not reach.
            isMinifyEnabled = true
            isShrinkResources = true
            proguardFiles(getDefaultProguardFile("proguard-android-optimize.txt"), "proguard-rules.pro")
        }
    }

    compileOptions {
        sourceCompatibility = JavaVersion.VERSION_17
        targetCompatibility = JavaVersion.VERSION_17
    }

    buildFeatures {
        compose = true
    }

    lint {
        // Lint's release check analyses the whole app again in every release build, for minutes
        // on a small host; the generated sources are checked when the build server is built.
        checkReleaseBuilds = false
    }

    packaging {
        resources {
            excludes += "/META-INF/{AL2.0,LGPL2.1}"
        }
    }
}

kotlin {
    compilerOptions {
        jvmTarget.set(JvmTarget.JVM_17)
    }
}

dependencies {
    // Jetpack Compose, its versions from the bill of materials
    implementation(platform("androidx.compose:compose-bom:2026.06.01"))
    implementation("androidx.compose.runtime:runtime")
    implementation("androidx.compose.ui:ui")
    implementation("androidx.compose.ui:ui-graphics")
    implementation("androidx.compose.ui:ui-tooling-preview")
    implementation("androidx.compose.foundation:foundation")
    implementation("androidx.compose.animation:animation")
    implementation("androidx.compose.material3:material3")
    implementation("androidx.compose.material:material-icons-core")

    // AndroidX
    implementation("androidx.activity:activity-compose:1.13.0")
    // Custom Tabs for the links to other sites
    implementation("androidx.browser:browser:1.10.0")
    implementation("androidx.core:core-ktx:1.18.0")
    // The platform splash screen on every Android version
    implementation("androidx.core:core-splashscreen:1.2.0")
    implementation("androidx.exifinterface:exifinterface:1.4.2")
    implementation("androidx.lifecycle:lifecycle-runtime-ktx:2.10.0")
    implementation("androidx.swiperefreshlayout:swiperefreshlayout:1.2.0")
    // The JavaScript bridge for the site's own origins (addWebMessageListener,
    // addDocumentStartJavaScript)
    implementation("androidx.webkit:webkit:1.18.0")

    // Material Components: the parent of the app's XML theme
    implementation("com.google.android.material:material:1.14.0")

    // Kotlin coroutines
    implementation("org.jetbrains.kotlinx:kotlinx-coroutines-android:1.11.0")

    // Debug
    debugImplementation("androidx.compose.ui:ui-tooling")
}
