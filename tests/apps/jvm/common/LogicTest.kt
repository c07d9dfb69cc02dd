package @PACKAGE@

import android.content.Intent
import android.graphics.Bitmap
import android.graphics.Color
import androidx.exifinterface.media.ExifInterface
import @PACKAGE@.ui.components.BlobDownloads
import @PACKAGE@.ui.components.OWN_ORIGIN_RULES
import @PACKAGE@.ui.components.blobReadScript
import @PACKAGE@.ui.components.decodeDataUrl
import @PACKAGE@.ui.components.fallbackPageOf
import @PACKAGE@.ui.components.imageSampleSize
import @PACKAGE@.ui.components.isOwnUrl
import @PACKAGE@.ui.components.linkIntent
import org.json.JSONTokener
import org.junit.Assert.assertEquals
import org.junit.Assert.assertFalse
import org.junit.Assert.assertNotEquals
import org.junit.Assert.assertNull
import org.junit.Assert.assertTrue
import org.junit.Test
import org.junit.runner.RunWith
import org.robolectric.RobolectricTestRunner
import org.robolectric.RuntimeEnvironment
import org.robolectric.annotation.Config
import org.robolectric.annotation.GraphicsMode

/** The app's pure rules, each a table: own pages, links to other apps, image sizes and turns. */
@RunWith(RobolectricTestRunner::class)
@Config(sdk = [36])
class LogicTest {
    /** The site's host, from its first origin rule ("https://example.com"). */
    private val site = OWN_ORIGIN_RULES.first().substringAfter("://")

    @Test
    fun ownUrls() {
        val table = listOf(
            "https://$site/" to true,
            "https://$site/a/b?c=d#e" to true,
            "HTTPS://${site.uppercase()}/" to true,
            "https://www.$site/" to true,
            "https://shop.$site/cart" to true,
            "https://$site:443/" to true,
            "https://$site:8443/" to false,
            "http://$site/" to false,
            "https://$site.evil.test/" to false,
            "https://evil$site/" to false,
            "https://evil.test/$site" to false,
            "https://evil.test/?u=https://$site/" to false,
            "https://$site@evil.test/" to false,
            "https://evil.test@$site/" to true,
            "https://93.184.216.34/" to false,
            "https://[::1]/" to false,
            "javascript:alert('$site')" to false,
            "file:///$site" to false,
            "not a url" to false,
            "" to false,
        )
        for ((url, own) in table) assertEquals(url, own, isOwnUrl(url))
    }

    @Test
    fun linkIntents() {
        // The link, whether another app may be asked to open it.
        val table = listOf(
            "tel:+15551234" to true,
            "mailto:someone@example.org" to true,
            "geo:0,0?q=somewhere" to true,
            "intent://scan/#Intent;scheme=zxing;package=com.example.scanner;end" to true,
            "intent://x/#Intent;scheme=https;component=com.other/.Secret;launchFlags=0xC3;end" to true,
            "intent:#Intent;i.x=a;end" to false,
            "intent:#Intent;l.count=;end" to false,
            "intent:#Intent;B.flag=maybe;end" to true,
            "intent:///sdcard/x#Intent;scheme=file;end" to false,
            "intent://media/external/images/1#Intent;scheme=content;end" to false,
            "intent://x#Intent;scheme=FILE;end" to false,
            "file:///sdcard/x" to false,
            "content://contacts/people/1" to false,
        )
        for ((link, opens) in table) {
            val intent = linkIntent(link)
            assertEquals(link, opens, intent != null)
            if (intent == null) continue
            // Only activities that take links from the web, never a named one, never with grants.
            assertTrue(link, intent.hasCategory(Intent.CATEGORY_BROWSABLE))
            assertNull(link, intent.component)
            assertNull(link, intent.selector)
            val grants = Intent.FLAG_GRANT_READ_URI_PERMISSION or Intent.FLAG_GRANT_WRITE_URI_PERMISSION or
                Intent.FLAG_GRANT_PERSISTABLE_URI_PERMISSION or Intent.FLAG_GRANT_PREFIX_URI_PERMISSION
            assertEquals(link, 0, intent.flags and grants)
        }
    }

    @Test
    fun fallbackPages() {
        val table = listOf(
            "intent://x/#Intent;scheme=app;S.browser_fallback_url=https%3A%2F%2F$site%2Fapp;end" to "https://$site/app",
            "intent://x/#Intent;scheme=app;S.browser_fallback_url=http%3A%2F%2Fother.test%2F;end" to "http://other.test/",
            "intent://x/#Intent;scheme=app;S.browser_fallback_url=javascript%3Aalert(1);end" to null,
            "intent://x/#Intent;scheme=app;S.browser_fallback_url=file%3A%2F%2F%2Fsdcard%2Fx;end" to null,
            "intent://x/#Intent;scheme=app;i.browser_fallback_url=1;end" to null,
            "intent://x/#Intent;scheme=app;end" to null,
        )
        for ((link, page) in table) assertEquals(link, page, linkIntent(link)?.let(::fallbackPageOf))
    }

    @Test
    fun dataDownloads() {
        // A data: address, the type and text it holds (null: not saved).
        val table = listOf(
            "data:text/csv;base64,YSxiCjEsMgo=" to ("text/csv" to "a,b\n1,2\n"),
            "data:TEXT/CSV;charset=utf-8;base64,YSxiCjEsMgo=" to ("text/csv" to "a,b\n1,2\n"),
            "data:text/plain,caf%C3%A9%20ok" to ("text/plain" to "café ok"),
            "data:,plain" to ("text/plain" to "plain"),
            "data:application/pdf;base64,%%%" to null,
            "data:text/plain" to null,
            "blob:https://example.com/1234" to null,
            "https://example.com/invoice.pdf" to null,
        )
        for ((url, expected) in table) {
            val decoded = decodeDataUrl(url)
            assertEquals(url, expected, decoded?.let { it.first to String(it.second, Charsets.UTF_8) })
        }
    }

    @Test
    fun blobAnswers() {
        val downloads = BlobDownloads(RuntimeEnvironment.getApplication())
        val token = downloads.newToken()
        assertTrue(token, Regex("[0-9a-f]{32}").matches(token))
        assertNotEquals(token, downloads.newToken())
        downloads.expect(token, "export.csv")
        downloads.expect("failing", "invoice.pdf")

        // Answers no download waits for bring nothing, and leave the ones that wait.
        for (stranger in listOf("", "not json", "{}", """{"token":"guess","data":"data:,x"}""", "[1]")) {
            assertNull(stranger, downloads.accept(stranger))
        }
        val file = downloads.accept("""{"token":"$token","data":"data:text/csv;base64,YSxiCjEsMgo="}""")
        assertEquals("export.csv", file?.fileName)
        assertEquals("text/csv" to "a,b\n1,2\n", file?.file?.let { it.first to String(it.second, Charsets.UTF_8) })
        // Each token is used once.
        assertNull(downloads.accept("""{"token":"$token","data":"data:,again"}"""))
        // A page that could not read its blob: the file is named, with nothing to save.
        val failed = downloads.accept("""{"token":"failing","error":"fetch"}""")
        assertEquals("invoice.pdf", failed?.fileName)
        assertNull(failed?.file)

        // Only the most recent downloads wait: the oldest of too many is dropped.
        for (n in 0..8) downloads.expect("t$n", "f$n")
        assertNull(downloads.accept("""{"token":"t0","data":"data:,x"}"""))
        assertEquals("f8", downloads.accept("""{"token":"t8","data":"data:,x"}""")?.fileName)
    }

    @Test
    fun blobScriptsQuoteWhatThePageGave() {
        val url = "blob:https://example.com/a'b\"c</script>\u2028"
        val script = blobReadScript(url, "0123")
        // The address goes into the script as one JSON string, not as code.
        val literal = script.substringAfter("fetch(").substringBefore(").then(")
        assertEquals(script, url, JSONTokener(literal).nextValue())
        assertFalse(script, script.contains("a'b\"c"))
    }

    @Test
    fun sampleSizes() {
        // Width, height, the power of two to decode at: the longer side stays at least 2048 pixels.
        val table = listOf(
            Triple(1, 1, 1),
            Triple(2048, 1000, 1),
            Triple(4095, 10, 1),
            Triple(4096, 10, 2),
            Triple(10, 4096, 2),
            Triple(8191, 8191, 2),
            Triple(8192, 6000, 4),
            Triple(12000, 9000, 4),
            Triple(16384, 1, 8),
        )
        for ((width, height, size) in table) assertEquals("${width}x$height", size, sampleSizeFor(width, height))
    }

    @Test
    fun shownImageSampleSizes() {
        // The image's size, the size it is shown at, the power of two to decode it at: the least
        // image that still covers what is shown.
        val table = listOf(
            listOf(100, 100, 200, 200, 1),
            listOf(1080, 2400, 1080, 2400, 1),
            listOf(4096, 4096, 1080, 2400, 1),
            listOf(4096, 4096, 1080, 1080, 2),
            listOf(4096, 2048, 1080, 400, 2),
            listOf(4096, 4096, 288, 288, 8),
            listOf(4096, 64, 288, 288, 1),
        )
        for ((width, height, shownWidth, shownHeight, size) in table) {
            assertEquals("${width}x$height at ${shownWidth}x$shownHeight", size, imageSampleSize(width, height, shownWidth, shownHeight))
        }
    }

    @Test
    @GraphicsMode(GraphicsMode.Mode.NATIVE)
    fun exifOrientations() {
        // An 80x40 image, red in its top-left 20x20 corner and blue elsewhere, turned upright and
        // scaled to 40 pixels at most: its size, and the corner where the red lands.
        data class Upright(val width: Int, val height: Int, val redRight: Boolean, val redBottom: Boolean)
        val table = listOf(
            ExifInterface.ORIENTATION_UNDEFINED to Upright(40, 20, redRight = false, redBottom = false),
            ExifInterface.ORIENTATION_NORMAL to Upright(40, 20, redRight = false, redBottom = false),
            ExifInterface.ORIENTATION_FLIP_HORIZONTAL to Upright(40, 20, redRight = true, redBottom = false),
            ExifInterface.ORIENTATION_ROTATE_180 to Upright(40, 20, redRight = true, redBottom = true),
            ExifInterface.ORIENTATION_FLIP_VERTICAL to Upright(40, 20, redRight = false, redBottom = true),
            ExifInterface.ORIENTATION_TRANSPOSE to Upright(20, 40, redRight = false, redBottom = false),
            ExifInterface.ORIENTATION_ROTATE_90 to Upright(20, 40, redRight = true, redBottom = false),
            ExifInterface.ORIENTATION_TRANSVERSE to Upright(20, 40, redRight = true, redBottom = true),
            ExifInterface.ORIENTATION_ROTATE_270 to Upright(20, 40, redRight = false, redBottom = true),
        )
        for ((orientation, expected) in table) {
            val source = Bitmap.createBitmap(80, 40, Bitmap.Config.ARGB_8888)
            source.eraseColor(Color.BLUE)
            for (x in 0 until 20) for (y in 0 until 20) source.setPixel(x, y, Color.RED)
            val result = uprightWithin(source, orientation, 40)
            assertEquals("orientation $orientation: size", "${expected.width}x${expected.height}", "${result.width}x${result.height}")
            // 3 pixels in from each corner, clear of the blend at the red square's edges.
            for (right in listOf(false, true)) for (bottom in listOf(false, true)) {
                val x = if (right) result.width - 4 else 3
                val y = if (bottom) result.height - 4 else 3
                val red = Color.red(result.getPixel(x, y)) > 200 && Color.blue(result.getPixel(x, y)) < 50
                val expectRed = right == expected.redRight && bottom == expected.redBottom
                assertEquals("orientation $orientation: corner right=$right bottom=$bottom", expectRed, red)
            }
        }
    }
}
