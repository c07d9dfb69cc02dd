// Stand-in for androidx.activity:activity and activity-compose 1.12.1, for app-typecheck: only what
// the generated apps use, with the library's signatures (nullability, defaults, receivers).
// Not the real library.
package androidx.activity

import androidx.lifecycle.LifecycleOwner

class OnBackPressedDispatcher(private val fallbackOnBackPressed: Runnable? = null) {
    fun addCallback(onBackPressedCallback: OnBackPressedCallback): Unit = throw UnsupportedOperationException("stand-in")

    fun addCallback(owner: LifecycleOwner, onBackPressedCallback: OnBackPressedCallback): Unit =
        throw UnsupportedOperationException("stand-in")

    fun hasEnabledCallbacks(): Boolean = throw UnsupportedOperationException("stand-in")

    fun onBackPressed(): Unit = throw UnsupportedOperationException("stand-in")
}

abstract class OnBackPressedCallback(enabled: Boolean) {
    var isEnabled: Boolean = enabled

    fun remove(): Unit = throw UnsupportedOperationException("stand-in")

    abstract fun handleOnBackPressed()
}

interface OnBackPressedDispatcherOwner : androidx.lifecycle.LifecycleOwner {
    val onBackPressedDispatcher: OnBackPressedDispatcher
}
