// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.webkit;

public interface DownloadListener {
    void onDownloadStart(String url, String userAgent, String contentDisposition, String mimetype, long contentLength);
}
