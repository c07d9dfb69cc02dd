// A small app for the test of tools/app-typecheck. The tool reads the namespace, the application
// id, the version and whether BuildConfig is turned on from here.
plugins {
    id("com.android.application")
    id("org.jetbrains.kotlin.android")
    id("org.jetbrains.kotlin.plugin.compose")
}

android {
    namespace = "com.example.fixture"
    compileSdk = 36

    defaultConfig {
        applicationId = "com.example.fixture.app"
        minSdk = 24
        targetSdk = 36
        versionCode = 7
        versionName = "1.2.3"
    }

    buildFeatures {
        compose = true
        buildConfig = true
    }
}
