// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.webkit;

public abstract class WebBackForwardList implements Cloneable {
    public WebBackForwardList() { throw new RuntimeException("Stub!"); }

    public abstract int getCurrentIndex();
    public abstract int getSize();
}
