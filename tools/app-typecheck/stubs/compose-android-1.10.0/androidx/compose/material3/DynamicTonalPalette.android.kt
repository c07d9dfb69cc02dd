// Stand-in for the Android-only part of Jetpack Compose UI 1.10.0 and Material3 1.4.0 (the versions
// of compose-bom 2025.12.00), for app-typecheck: only what the generated apps use, with the
// libraries' signatures. Everything else of Compose comes from the real desktop artifacts.
// Not the real library.
@file:JvmName("DynamicTonalPalette_androidKt")

package androidx.compose.material3

import android.content.Context
import androidx.annotation.RequiresApi

@RequiresApi(31)
fun dynamicLightColorScheme(context: Context): ColorScheme = throw UnsupportedOperationException("stand-in")

@RequiresApi(31)
fun dynamicDarkColorScheme(context: Context): ColorScheme = throw UnsupportedOperationException("stand-in")
