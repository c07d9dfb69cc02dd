package @PACKAGE@

import android.net.Uri
import android.os.Bundle
import android.view.View
import android.view.ViewGroup
import android.webkit.ValueCallback
import android.webkit.WebBackForwardList
import android.webkit.WebResourceRequest
import android.webkit.WebView
import androidx.compose.ui.test.junit4.AndroidComposeTestRule
import @PACKAGE@.ui.components.OWN_ORIGIN_RULES
import org.robolectric.annotation.Implementation
import org.robolectric.annotation.Implements
import org.robolectric.shadows.ShadowWebView

/** The address of the app's site ("https://example.com"), from its first origin rule. */
val SITE: String = OWN_ORIGIN_RULES.first()

/** What a real web view's saved state takes per page of its history: often more. */
const val PAGE_STATE_BYTES = 40_000

/**
 * A web view whose saved state is as large as a real one's ([PAGE_STATE_BYTES] per page loaded),
 * and that comes back on its page from it.
 */
@Implements(WebView::class)
class PageStateWebView : ShadowWebView() {
    private var pages = 0

    @Implementation
    override fun loadUrl(url: String) {
        super.loadUrl(url)
        pages += 1
    }

    /** Every script the app ran in the page, in order. */
    val evaluated = mutableListOf<String>()

    @Implementation
    override fun evaluateJavascript(script: String, callback: ValueCallback<String>?) {
        super.evaluateJavascript(script, callback)
        evaluated += script
    }

    @Implementation
    override fun saveState(outState: Bundle): WebBackForwardList? {
        outState.putString("page", lastLoadedUrl)
        outState.putByteArray("history", ByteArray(PAGE_STATE_BYTES * pages))
        return null
    }

    @Implementation
    override fun restoreState(inState: Bundle): WebBackForwardList? {
        val page = inState.getString("page") ?: return null
        loadUrl(page)
        return copyBackForwardList()
    }
}

/** Every web view shown in [root]. */
fun webViewsIn(root: View): List<WebView> = when {
    root is WebView -> if (root.isAttachedToWindow && root.isShown) listOf(root) else emptyList()
    root is ViewGroup -> (0 until root.childCount).flatMap { webViewsIn(root.getChildAt(it)) }
    else -> emptyList()
}

/** The one web view on screen, once it is there (after the splash screen, if any). */
fun AndroidComposeTestRule<*, MainActivity>.shownWebView(): WebView {
    waitUntil(timeoutMillis = 20_000) { webViewsIn(activity.window.decorView).size == 1 }
    return webViewsIn(activity.window.decorView).single()
}

/** A request of the page itself for [url], as a tap on a link makes it. */
fun pageRequest(url: String): WebResourceRequest = object : WebResourceRequest {
    override fun getUrl(): Uri = Uri.parse(url)
    override fun isForMainFrame(): Boolean = true
    override fun isRedirect(): Boolean = false
    override fun hasGesture(): Boolean = true
    override fun getMethod(): String = "GET"
    override fun getRequestHeaders(): Map<String, String> = emptyMap()
}

/** The web view shows [url], as its page tells the app when it navigates. */
fun navigate(view: WebView, url: String) {
    view.loadUrl(url)
    view.webViewClient.doUpdateVisitedHistory(view, url, false)
}
