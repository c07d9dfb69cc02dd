// Stand-in for the Android-only part of Jetpack Compose UI 1.10.0 and Material3 1.4.0 (the versions
// of compose-bom 2025.12.00), for app-typecheck: only what the generated apps use, with the
// libraries' signatures. Everything else of Compose comes from the real desktop artifacts.
// Not the real library.
@file:JvmName("PainterResources_androidKt")

package androidx.compose.ui.res

import androidx.annotation.DrawableRes
import androidx.compose.runtime.Composable
import androidx.compose.ui.graphics.painter.Painter

@Composable
fun painterResource(@DrawableRes id: Int): Painter = throw UnsupportedOperationException("stand-in")
