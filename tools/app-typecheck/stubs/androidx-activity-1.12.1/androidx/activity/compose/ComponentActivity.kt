// Stand-in for androidx.activity:activity and activity-compose 1.12.1, for app-typecheck: only what
// the generated apps use, with the library's signatures (nullability, defaults, receivers).
// Not the real library.
@file:JvmName("ComponentActivityKt")

package androidx.activity.compose

import android.app.Activity
import androidx.activity.ComponentActivity
import androidx.compose.runtime.Composable
import androidx.compose.runtime.CompositionContext
import androidx.compose.runtime.ProvidableCompositionLocal
import androidx.compose.runtime.staticCompositionLocalOf

fun ComponentActivity.setContent(
    parent: CompositionContext? = null,
    content: @Composable () -> Unit,
): Unit = throw UnsupportedOperationException("stand-in")

@Composable
fun BackHandler(enabled: Boolean = true, onBack: () -> Unit): Unit = throw UnsupportedOperationException("stand-in")

/** The activity of the composition, null outside one (activity-compose: computed from LocalContext). */
val LocalActivity: ProvidableCompositionLocal<Activity?> = staticCompositionLocalOf { null }

