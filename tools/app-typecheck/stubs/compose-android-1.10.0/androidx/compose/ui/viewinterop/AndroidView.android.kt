// Stand-in for the Android-only part of Jetpack Compose UI 1.10.0 and Material3 1.4.0 (the versions
// of compose-bom 2025.12.00), for app-typecheck: only what the generated apps use, with the
// libraries' signatures. Everything else of Compose comes from the real desktop artifacts.
// Not the real library.
@file:JvmName("AndroidView_androidKt")

package androidx.compose.ui.viewinterop

import android.content.Context
import android.view.View
import androidx.compose.runtime.Composable
import androidx.compose.ui.Modifier
import androidx.compose.ui.UiComposable

@Composable
@UiComposable
fun <T : View> AndroidView(
    factory: (Context) -> T,
    modifier: Modifier = Modifier,
    update: (T) -> Unit = NoOpUpdate,
): Unit = throw UnsupportedOperationException("stand-in")

@Composable
@UiComposable
fun <T : View> AndroidView(
    factory: (Context) -> T,
    modifier: Modifier = Modifier,
    onReset: ((T) -> Unit)? = null,
    onRelease: (T) -> Unit = NoOpUpdate,
    update: (T) -> Unit = NoOpUpdate,
): Unit = throw UnsupportedOperationException("stand-in")

val NoOpUpdate: View.() -> Unit = {}
