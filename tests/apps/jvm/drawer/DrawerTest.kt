package @PACKAGE@

import androidx.compose.ui.semantics.Role
import androidx.compose.ui.semantics.SemanticsProperties
import androidx.compose.ui.test.SemanticsMatcher
import androidx.compose.ui.test.assertIsDisplayed
import androidx.compose.ui.test.assertIsNotDisplayed
import androidx.compose.ui.test.junit4.createAndroidComposeRule
import androidx.compose.ui.test.onAllNodesWithContentDescription
import androidx.compose.ui.test.performClick
import org.junit.Assert.assertEquals
import org.junit.Assert.assertFalse
import org.junit.Rule
import org.junit.Test
import org.junit.runner.RunWith
import org.robolectric.RobolectricTestRunner
import org.robolectric.annotation.Config
import org.robolectric.shadow.api.Shadow

@RunWith(RobolectricTestRunner::class)
@Config(sdk = [36], shadows = [PageStateWebView::class])
class DrawerTest {
    @get:Rule
    val compose = createAndroidComposeRule<MainActivity>()

    @Test
    fun theBackKeyClosesTheDrawer() {
        compose.shownWebView()
        compose.onAllNodesWithContentDescription("Menu")[0].performClick()
        compose.waitForIdle()
        val firstItem = compose.onAllNodes(SemanticsMatcher.expectValue(SemanticsProperties.Role, Role.Tab))[0]
        firstItem.assertIsDisplayed()
        compose.runOnUiThread { compose.activity.onBackPressedDispatcher.onBackPressed() }
        compose.waitForIdle()
        firstItem.assertIsNotDisplayed()
        assertFalse(compose.activity.isFinishing)
    }

    @Test
    fun theSitesStyleAndScriptReachOnlyItsOwnPages() {
        val view = compose.shownWebView()
        val shadow = Shadow.extract<PageStateWebView>(view)
        // The page, and whether the site's CSS and script run in it.
        val table = listOf(
            "$SITE/account" to true,
            "https://accounts.google.com/signin" to false,
            "https://pay.example.net/checkout" to false,
            "${SITE}.evil.test/" to false,
            "http://${SITE.substringAfter("://")}/" to false,
        )
        // An app without the site's own style and script has nothing to run anywhere.
        val hasSiteScript = ownPageScriptFor(view, shadow, "$SITE/")
        for ((page, runs) in table) {
            shadow.evaluated.clear()
            compose.runOnUiThread {
                view.webViewClient.onPageStarted(view, page, null)
                view.webViewClient.onPageFinished(view, page)
            }
            compose.waitForIdle()
            val ran = shadow.evaluated.isNotEmpty()
            assertEquals(page, runs && hasSiteScript, ran)
        }
    }

    /** Whether the app runs a script of its own when a page of [url] has loaded. */
    private fun ownPageScriptFor(view: android.webkit.WebView, shadow: PageStateWebView, url: String): Boolean {
        shadow.evaluated.clear()
        compose.runOnUiThread { view.webViewClient.onPageFinished(view, url) }
        compose.waitForIdle()
        return shadow.evaluated.isNotEmpty()
    }
}
