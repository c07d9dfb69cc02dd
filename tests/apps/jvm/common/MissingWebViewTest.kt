package @PACKAGE@

import android.content.Context
import android.util.AndroidRuntimeException
import android.util.AttributeSet
import android.webkit.WebView
import androidx.compose.ui.test.junit4.createAndroidComposeRule
import androidx.compose.ui.test.onAllNodesWithText
import org.junit.Assert.assertFalse
import org.junit.Rule
import org.junit.Test
import org.junit.runner.RunWith
import org.robolectric.RobolectricTestRunner
import org.robolectric.annotation.Config
import org.robolectric.annotation.Implementation
import org.robolectric.annotation.Implements
import org.robolectric.shadows.ShadowWebView

/** A device without a web view: making one throws, as the framework does while it is missing or updated. */
@Implements(WebView::class)
class MissingWebView : ShadowWebView() {
    @Implementation
    @Suppress("FunctionName", "UNUSED_PARAMETER")
    protected fun __constructor__(context: Context) {
        throw AndroidRuntimeException("android.webkit.WebViewFactory\$MissingWebViewPackageException: no WebView installed")
    }

    // The app's own subclass calls this one.
    @Implementation
    @Suppress("FunctionName", "UNUSED_PARAMETER")
    protected fun __constructor__(context: Context, attributes: AttributeSet?) {
        throw AndroidRuntimeException("android.webkit.WebViewFactory\$MissingWebViewPackageException: no WebView installed")
    }
}

@RunWith(RobolectricTestRunner::class)
@Config(sdk = [36], shadows = [MissingWebView::class])
class MissingWebViewTest {
    @get:Rule
    val compose = createAndroidComposeRule<MainActivity>()

    @Test
    fun saysSoInsteadOfEnding() {
        compose.waitUntil(timeoutMillis = 20_000) {
            compose.onAllNodesWithText("WebView", substring = true).fetchSemanticsNodes().isNotEmpty()
        }
        assertFalse(compose.activity.isFinishing)
    }
}
