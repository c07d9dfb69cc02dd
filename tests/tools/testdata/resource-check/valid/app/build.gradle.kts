// A small generated-style app module: what app-resource-check reads of it is the namespace, the
// application id (different here, as a build with its own id has), the SDK levels and versions.
plugins {
    id("com.android.application")
}

android {
    namespace = "com.example.fixture"
    compileSdk = 36

    defaultConfig {
        applicationId = "com.example.fixture.app"
        minSdk = 24
        targetSdk = 36
        versionCode = 3
        versionName = "1.2 \"beta\" & more"
        manifestPlaceholders["hostName"] = "example.com"
    }
}

dependencies {
    implementation("com.google.android.material:material:1.13.0")
}
