package @PACKAGE@

import android.os.Bundle
import android.os.Parcel
import android.webkit.RenderProcessGoneDetail
import android.webkit.WebResourceError
import android.webkit.WebResourceResponse
import android.webkit.WebViewClient
import androidx.compose.ui.test.junit4.createAndroidComposeRule
import androidx.compose.ui.test.onAllNodesWithText
import androidx.compose.ui.test.onNodeWithText
import androidx.compose.ui.test.performClick
import androidx.test.platform.app.InstrumentationRegistry
import org.junit.Assert.assertEquals
import org.junit.Assert.assertFalse
import org.junit.Assert.assertNotSame
import org.junit.Assert.assertTrue
import org.junit.Rule
import org.junit.Test
import org.junit.runner.RunWith
import org.robolectric.RobolectricTestRunner
import org.robolectric.Shadows.shadowOf
import org.robolectric.annotation.Config

/** The app's activity, started as the launcher starts it, and what pages and the system do to it. */
@RunWith(RobolectricTestRunner::class)
@Config(sdk = [36], shadows = [PageStateWebView::class])
class ActivityTest {
    @get:Rule
    val compose = createAndroidComposeRule<MainActivity>()

    @Test
    fun startsOnTheSite() {
        val url = shadowOf(compose.shownWebView()).lastLoadedUrl
        assertTrue(url, url.startsWith(SITE))
    }

    @Test
    fun linksThatDoNotParseOrExposeFilesDoNotEndTheApp() {
        val links = listOf(
            "intent:#Intent;i.x=a;end",
            "intent:#Intent;l.count=;end",
            "intent:///sdcard/x#Intent;scheme=file;end",
            "intent://media/external/images/1#Intent;scheme=content;end",
            "intent://x/#Intent;scheme=app;S.browser_fallback_url=javascript%3Aalert(1);end",
        )
        val view = compose.shownWebView()
        for (link in links) {
            compose.runOnUiThread {
                assertTrue(link, view.webViewClient.shouldOverrideUrlLoading(view, pageRequest(link)))
            }
            compose.waitForIdle()
        }
        assertFalse(compose.activity.isFinishing)
        // Neither a local file nor a content provider's data went to another app.
        val started = generateSequence { shadowOf(compose.activity).nextStartedActivity }.toList()
        assertTrue(started.joinToString { it.toUri(0) }, started.none { it.data?.scheme in setOf("file", "content") })
    }

    @Test
    fun savedStateStaysSmallAfterManyPages() {
        val view = compose.shownWebView()
        compose.runOnUiThread {
            for (page in 1..30) navigate(view, "$SITE/page/$page")
        }
        compose.waitForIdle()
        val saved = Bundle()
        compose.runOnUiThread {
            InstrumentationRegistry.getInstrumentation().callActivityOnSaveInstanceState(compose.activity, saved)
        }
        val parcel = Parcel.obtain()
        try {
            parcel.writeBundle(saved)
            assertTrue("saved state of ${parcel.dataSize()} bytes", parcel.dataSize() < 50_000)
        } finally {
            parcel.recycle()
        }
    }

    @Test
    fun aRendererThatIsGoneGivesANewWebViewOnTheSamePage() {
        val first = compose.shownWebView()
        val page = "$SITE/deep/page"
        compose.runOnUiThread { navigate(first, page) }
        compose.waitForIdle()
        val detail = object : RenderProcessGoneDetail() {
            override fun didCrash(): Boolean = false
            override fun rendererPriorityAtExit(): Int = 0
        }
        var handled = false
        compose.runOnUiThread { handled = first.webViewClient.onRenderProcessGone(first, detail) }
        assertTrue("the app keeps running", handled)
        compose.waitUntil(timeoutMillis = 20_000) { webViewsIn(compose.activity.window.decorView).none { it === first } }
        val second = compose.shownWebView()
        assertNotSame(first, second)
        assertEquals(page, shadowOf(second).lastLoadedUrl)
    }

    @Test
    fun everyFailureOfThePageShowsTheAppsErrorScreen() {
        val view = compose.shownWebView()
        val page = "$SITE/account"
        // Each failure, as the web view reports it.
        val failures = listOf<Pair<String, (WebViewClient) -> Unit>>(
            "host lookup" to { it.onReceivedError(view, pageRequest(page), loadError(WebViewClient.ERROR_HOST_LOOKUP)) },
            "time-out" to { it.onReceivedError(view, pageRequest(page), loadError(WebViewClient.ERROR_TIMEOUT)) },
            "refused" to { it.onReceivedError(view, pageRequest(page), loadError(WebViewClient.ERROR_CONNECT)) },
            "TLS" to { it.onReceivedError(view, pageRequest(page), loadError(WebViewClient.ERROR_FAILED_SSL_HANDSHAKE)) },
            "server error" to {
                it.onReceivedHttpError(view, pageRequest(page), WebResourceResponse("text/html", "utf-8", 503, "Service Unavailable", emptyMap(), null))
            },
        )
        for ((name, fail) in failures) {
            compose.runOnUiThread { fail(view.webViewClient) }
            compose.waitForIdle()
            assertTrue(name, compose.onAllNodesWithText("Retry").fetchSemanticsNodes().isNotEmpty())
            compose.onNodeWithText("Retry").performClick()
            compose.waitForIdle()
            assertTrue(name, compose.onAllNodesWithText("Retry").fetchSemanticsNodes().isEmpty())
        }
    }

    private fun loadError(code: Int) = object : WebResourceError() {
        override fun getErrorCode(): Int = code
        override fun getDescription(): CharSequence = "net::ERR_FAILED"
    }
}
