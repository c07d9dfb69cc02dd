// Stand-in for androidx.activity:activity and activity-compose 1.12.1, for app-typecheck: only what
// the generated apps use, with the library's signatures (nullability, defaults, receivers).
// Not the real library.
@file:JvmName("EdgeToEdge")

package androidx.activity

import android.content.res.Resources
import android.graphics.Color

class SystemBarStyle private constructor(
    internal val lightScrim: Int,
    internal val darkScrim: Int,
    internal val nightMode: Int,
    internal val detectDarkMode: (Resources) -> Boolean,
) {
    companion object {
        @JvmStatic
        @JvmOverloads
        fun auto(
            lightScrim: Int,
            darkScrim: Int,
            detectDarkMode: (Resources) -> Boolean = { throw UnsupportedOperationException("stand-in") },
        ): SystemBarStyle = throw UnsupportedOperationException("stand-in")

        @JvmStatic
        fun dark(scrim: Int): SystemBarStyle = throw UnsupportedOperationException("stand-in")

        @JvmStatic
        fun light(scrim: Int, darkScrim: Int): SystemBarStyle = throw UnsupportedOperationException("stand-in")
    }
}

@JvmName("enable")
@JvmOverloads
fun ComponentActivity.enableEdgeToEdge(
    statusBarStyle: SystemBarStyle = SystemBarStyle.auto(Color.TRANSPARENT, Color.TRANSPARENT),
    navigationBarStyle: SystemBarStyle = SystemBarStyle.auto(Color.TRANSPARENT, Color.TRANSPARENT),
): Unit = throw UnsupportedOperationException("stand-in")
