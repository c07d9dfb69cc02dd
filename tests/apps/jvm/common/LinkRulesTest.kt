package @PACKAGE@

import @PACKAGE@.ui.components.LinkTarget
import @PACKAGE@.ui.components.OWN_ORIGIN_RULES
import @PACKAGE@.ui.components.linkTarget
import @PACKAGE@.ui.components.mainDomainOf
import @PACKAGE@.ui.components.withAppUserAgent
import org.junit.Assert.assertEquals
import org.junit.Test
import org.junit.runner.RunWith
import org.robolectric.RobolectricTestRunner
import org.robolectric.annotation.Config

/** Where links open, what the app's user agent is, and what a file input can capture: each a table. */
@RunWith(RobolectricTestRunner::class)
@Config(sdk = [36])
class LinkRulesTest {
    /** The site's host, from its first origin rule ("https://example.com"). */
    private val site = OWN_ORIGIN_RULES.first().substringAfter("://")

    @Test
    fun linkTargets() {
        val listed = setOf("accounts.example.org", "pay.example.net")
        val start = mainDomainOf("https://$site/")
        val table = listOf(
            "https://$site/cart" to LinkTarget.APP,
            "https://www.$site/" to LinkTarget.APP,
            "https://shop.$site/item?id=1" to LinkTarget.APP,
            "https://accounts.example.org/signin" to LinkTarget.APP,
            "https://login.accounts.example.org/" to LinkTarget.APP,
            "https://ACCOUNTS.EXAMPLE.ORG./x" to LinkTarget.APP,
            "https://pay.example.net:8443/checkout" to LinkTarget.APP,
            "https://example.org/" to LinkTarget.OUTSIDE,
            "https://evilaccounts.example.org/" to LinkTarget.OUTSIDE,
            "https://pay.example.net.evil.test/" to LinkTarget.OUTSIDE,
            "https://accounts.google.com/o/oauth2/v2/auth" to LinkTarget.OUTSIDE,
            "https://www.paypal.com/checkoutnow" to LinkTarget.OUTSIDE,
            "https://evil.test/?next=https://$site/" to LinkTarget.OUTSIDE,
            "https://$site.evil.test/" to LinkTarget.OUTSIDE,
            "https:///no-host" to LinkTarget.APP,
        )
        for ((url, target) in table) assertEquals(url, target, linkTarget(url, start, listed))
        // A page that started on another site (a button's page) keeps that site, and its subdomains, inside.
        val partner = mainDomainOf("https://partner.test/menu")
        assertEquals(LinkTarget.APP, linkTarget("https://m.partner.test/page", partner, emptySet()))
        assertEquals(LinkTarget.OUTSIDE, linkTarget("https://other.test/page", partner, emptySet()))
    }

    @Test
    fun userAgents() {
        val webView = "Mozilla/5.0 (Linux; Android 16; Pixel 9) AppleWebKit/537.36 (KHTML, like Gecko) " +
            "Version/4.0 Chrome/140.0 Mobile Safari/537.36"
        val table = listOf(
            Triple(webView, "ShopApp/2.1", "$webView ShopApp/2.1"),
            Triple(webView, "  ShopApp/2.1 ", "$webView ShopApp/2.1"),
            Triple(webView, "ShopApp/2.1\r\nX-Injected: 1", "$webView ShopApp/2.1X-Injected: 1"),
            Triple(webView, "", webView),
            Triple(webView, "\n", webView),
            Triple("$webView ShopApp/2.1", "ShopApp/2.1", "$webView ShopApp/2.1"),
            Triple(null, "ShopApp/2.1", "ShopApp/2.1"),
            Triple("", "ShopApp/2.1", "ShopApp/2.1"),
        )
        for ((default, app, expected) in table) assertEquals("$default + $app", expected, withAppUserAgent(default, app))
    }

    @Test
    fun captureKinds() {
        val table = listOf(
            arrayOf("image/*") to listOf(CaptureKind.PHOTO),
            arrayOf("image/png", "image/jpeg") to listOf(CaptureKind.PHOTO),
            arrayOf("video/*") to listOf(CaptureKind.VIDEO),
            arrayOf("video/mp4", "image/*") to listOf(CaptureKind.PHOTO, CaptureKind.VIDEO),
            arrayOf("audio/*") to listOf(CaptureKind.AUDIO),
            arrayOf("IMAGE/*") to listOf(CaptureKind.PHOTO),
            arrayOf("*/*") to listOf(CaptureKind.PHOTO),
            arrayOf<String>() to listOf(CaptureKind.PHOTO),
            arrayOf("image/*", "application/pdf") to emptyList(),
            arrayOf("application/pdf") to emptyList(),
        )
        for ((types, kinds) in table) assertEquals(types.joinToString(), kinds, captureKindsOf(types))
    }
}
