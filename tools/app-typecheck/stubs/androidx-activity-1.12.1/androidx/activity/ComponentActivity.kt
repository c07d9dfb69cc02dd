// Stand-in for androidx.activity:activity and activity-compose 1.12.1, for app-typecheck: only what
// the generated apps use, with the library's signatures (nullability, defaults, receivers).
// Not the real library.
package androidx.activity

import android.content.Intent
import android.os.Bundle
import androidx.activity.result.ActivityResultCallback
import androidx.activity.result.ActivityResultCaller
import androidx.activity.result.ActivityResultLauncher
import androidx.activity.result.ActivityResultRegistry
import androidx.activity.result.contract.ActivityResultContract
import androidx.lifecycle.Lifecycle

open class ComponentActivity : androidx.core.app.ComponentActivity(), ActivityResultCaller, OnBackPressedDispatcherOwner {
    override val lifecycle: Lifecycle
        get() = throw UnsupportedOperationException("stand-in")

    final override val onBackPressedDispatcher: OnBackPressedDispatcher
        get() = throw UnsupportedOperationException("stand-in")

    val activityResultRegistry: ActivityResultRegistry
        get() = throw UnsupportedOperationException("stand-in")

    override fun onCreate(savedInstanceState: Bundle?): Unit = throw UnsupportedOperationException("stand-in")

    override fun onSaveInstanceState(outState: Bundle): Unit = throw UnsupportedOperationException("stand-in")

    override fun onNewIntent(intent: Intent): Unit = throw UnsupportedOperationException("stand-in")

    @Deprecated("Use onBackPressedDispatcher")
    open fun onBackPressed(): Unit = throw UnsupportedOperationException("stand-in")

    final override fun <I, O> registerForActivityResult(
        contract: ActivityResultContract<I, O>,
        callback: ActivityResultCallback<O>,
    ): ActivityResultLauncher<I> = throw UnsupportedOperationException("stand-in")

    final override fun <I, O> registerForActivityResult(
        contract: ActivityResultContract<I, O>,
        registry: ActivityResultRegistry,
        callback: ActivityResultCallback<O>,
    ): ActivityResultLauncher<I> = throw UnsupportedOperationException("stand-in")
}
