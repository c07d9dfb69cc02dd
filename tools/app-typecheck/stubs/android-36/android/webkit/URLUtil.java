// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.webkit;

import androidx.annotation.Nullable;

public final class URLUtil {
    public URLUtil() { throw new RuntimeException("Stub!"); }

    public static String guessUrl(String inUrl) { throw new RuntimeException("Stub!"); }
    public static final String guessFileName(String url, @Nullable String contentDisposition, @Nullable String mimeType) { throw new RuntimeException("Stub!"); }
    public static boolean isValidUrl(String url) { throw new RuntimeException("Stub!"); }
    public static boolean isNetworkUrl(String url) { throw new RuntimeException("Stub!"); }
    public static boolean isHttpUrl(String url) { throw new RuntimeException("Stub!"); }
    public static boolean isHttpsUrl(String url) { throw new RuntimeException("Stub!"); }
}
