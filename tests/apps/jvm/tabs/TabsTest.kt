package @PACKAGE@

import androidx.compose.ui.semantics.Role
import androidx.compose.ui.semantics.SemanticsProperties
import androidx.compose.ui.test.SemanticsMatcher
import androidx.compose.ui.test.assertIsSelected
import androidx.compose.ui.test.junit4.createAndroidComposeRule
import androidx.compose.ui.test.performClick
import org.junit.Assert.assertEquals
import org.junit.Assert.assertNotEquals
import org.junit.Assert.assertNotSame
import org.junit.Rule
import org.junit.Test
import org.junit.runner.RunWith
import org.robolectric.RobolectricTestRunner
import org.robolectric.Shadows.shadowOf
import org.robolectric.annotation.Config

@RunWith(RobolectricTestRunner::class)
@Config(sdk = [36], shadows = [PageStateWebView::class])
class TabsTest {
    @get:Rule
    val compose = createAndroidComposeRule<MainActivity>()

    @Test
    fun tabsSwitchAndTheFirstKeepsItsPage() {
        val tabs = compose.onAllNodes(SemanticsMatcher.expectValue(SemanticsProperties.Role, Role.Tab))
        val home = compose.shownWebView()
        val page = "$SITE/deep/page"
        compose.runOnUiThread { navigate(home, page) }
        compose.waitForIdle()

        tabs[1].performClick()
        compose.waitForIdle()
        tabs[1].assertIsSelected()
        val second = compose.shownWebView()
        assertNotSame(home, second)
        assertNotEquals(page, shadowOf(second).lastLoadedUrl)

        tabs[0].performClick()
        compose.waitForIdle()
        tabs[0].assertIsSelected()
        assertEquals(page, shadowOf(compose.shownWebView()).lastLoadedUrl)
    }
}
