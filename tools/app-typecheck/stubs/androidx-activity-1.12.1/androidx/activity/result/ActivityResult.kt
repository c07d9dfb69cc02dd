// Stand-in for androidx.activity:activity and activity-compose 1.12.1, for app-typecheck: only what
// the generated apps use, with the library's signatures (nullability, defaults, receivers).
// Not the real library.
package androidx.activity.result

import android.content.Intent
import androidx.activity.result.contract.ActivityResultContract
import androidx.core.app.ActivityOptionsCompat

class ActivityResult(val resultCode: Int, val data: Intent?)

fun interface ActivityResultCallback<O : Any?> {
    fun onActivityResult(result: O)
}

interface ActivityResultCaller {
    fun <I, O> registerForActivityResult(
        contract: ActivityResultContract<I, O>,
        callback: ActivityResultCallback<O>,
    ): ActivityResultLauncher<I>

    fun <I, O> registerForActivityResult(
        contract: ActivityResultContract<I, O>,
        registry: ActivityResultRegistry,
        callback: ActivityResultCallback<O>,
    ): ActivityResultLauncher<I>
}

abstract class ActivityResultLauncher<I> {
    open fun launch(input: I) {
        launch(input, null)
    }

    abstract fun launch(input: I, options: ActivityOptionsCompat?)

    abstract fun unregister()

    abstract val contract: ActivityResultContract<I, *>
}

abstract class ActivityResultRegistry
