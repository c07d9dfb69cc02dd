package @PACKAGE@

import org.junit.Assert.assertEquals
import org.junit.Test
import org.junit.runner.RunWith
import org.robolectric.RobolectricTestRunner
import org.robolectric.annotation.Config

/**
 * Which tab pages stay alive: the one on show and the last ones left, oldest out first.
 * The rule lives beside the activity, whose file loads framework classes: hence Robolectric.
 */
@RunWith(RobolectricTestRunner::class)
@Config(sdk = [36])
class LivePagesTest {
    @Test
    fun livePages() {
        // The list before, the tab shown, the limit, the list after.
        data class Case(val recent: List<String>, val selected: String, val limit: Int, val live: List<String>)
        val table = listOf(
            Case(emptyList(), "home", 3, listOf("home")),
            Case(listOf("home"), "shop", 3, listOf("home", "shop")),
            Case(listOf("home", "shop"), "home", 3, listOf("shop", "home")),
            Case(listOf("home", "shop", "cart"), "news", 3, listOf("shop", "cart", "news")),
            Case(listOf("home", "shop", "cart"), "shop", 3, listOf("home", "cart", "shop")),
            Case(listOf("home", "shop"), "cart", 1, listOf("cart")),
            Case(listOf("home"), "home", 0, listOf("home")),
        )
        for (c in table) assertEquals(c.toString(), c.live, livePages(c.recent, c.selected, c.limit))
    }
}
