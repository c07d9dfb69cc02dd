// Stand-in for androidx.activity:activity and activity-compose 1.12.1, for app-typecheck: only what
// the generated apps use, with the library's signatures (nullability, defaults, receivers).
// Not the real library.
package androidx.activity.result.contract

import android.content.Context
import android.content.Intent
import android.net.Uri
import androidx.activity.result.ActivityResult
import androidx.activity.result.PickVisualMediaRequest

abstract class ActivityResultContract<I, O> {
    abstract fun createIntent(context: Context, input: I): Intent

    abstract fun parseResult(resultCode: Int, intent: Intent?): O
}

class ActivityResultContracts private constructor() {
    class RequestMultiplePermissions : ActivityResultContract<Array<String>, Map<String, @JvmSuppressWildcards Boolean>>() {
        override fun createIntent(context: Context, input: Array<String>): Intent = throw UnsupportedOperationException("stand-in")
        override fun parseResult(resultCode: Int, intent: Intent?): Map<String, Boolean> = throw UnsupportedOperationException("stand-in")
    }

    class RequestPermission : ActivityResultContract<String, Boolean>() {
        override fun createIntent(context: Context, input: String): Intent = throw UnsupportedOperationException("stand-in")
        override fun parseResult(resultCode: Int, intent: Intent?): Boolean = throw UnsupportedOperationException("stand-in")
    }

    open class TakePicture : ActivityResultContract<Uri, Boolean>() {
        override fun createIntent(context: Context, input: Uri): Intent = throw UnsupportedOperationException("stand-in")
        final override fun parseResult(resultCode: Int, intent: Intent?): Boolean = throw UnsupportedOperationException("stand-in")
    }

    open class OpenDocument : ActivityResultContract<Array<String>, Uri?>() {
        override fun createIntent(context: Context, input: Array<String>): Intent = throw UnsupportedOperationException("stand-in")
        final override fun parseResult(resultCode: Int, intent: Intent?): Uri? = throw UnsupportedOperationException("stand-in")
    }

    open class OpenMultipleDocuments : ActivityResultContract<Array<String>, List<@JvmSuppressWildcards Uri>>() {
        override fun createIntent(context: Context, input: Array<String>): Intent = throw UnsupportedOperationException("stand-in")
        final override fun parseResult(resultCode: Int, intent: Intent?): List<Uri> = throw UnsupportedOperationException("stand-in")
    }

    open class GetContent : ActivityResultContract<String, Uri?>() {
        override fun createIntent(context: Context, input: String): Intent = throw UnsupportedOperationException("stand-in")
        final override fun parseResult(resultCode: Int, intent: Intent?): Uri? = throw UnsupportedOperationException("stand-in")
    }

    class StartActivityForResult : ActivityResultContract<Intent, ActivityResult>() {
        override fun createIntent(context: Context, input: Intent): Intent = throw UnsupportedOperationException("stand-in")
        override fun parseResult(resultCode: Int, intent: Intent?): ActivityResult = throw UnsupportedOperationException("stand-in")
    }

    open class PickVisualMedia : ActivityResultContract<PickVisualMediaRequest, Uri?>() {
        sealed interface VisualMediaType

        object ImageOnly : VisualMediaType

        object VideoOnly : VisualMediaType

        object ImageAndVideo : VisualMediaType

        class SingleMimeType(val mimeType: String) : VisualMediaType

        override fun createIntent(context: Context, input: PickVisualMediaRequest): Intent =
            throw UnsupportedOperationException("stand-in")

        final override fun parseResult(resultCode: Int, intent: Intent?): Uri? = throw UnsupportedOperationException("stand-in")
    }
}
