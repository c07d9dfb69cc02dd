// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.webkit;

public class SslErrorHandler extends android.os.Handler {
    SslErrorHandler() { super(null); throw new RuntimeException("Stub!"); }

    public void proceed() { throw new RuntimeException("Stub!"); }
    public void cancel() { throw new RuntimeException("Stub!"); }
}
