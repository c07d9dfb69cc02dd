// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.graphics;

public final class Rect {
    public int bottom;
    public int left;
    public int right;
    public int top;

    public Rect() { throw new RuntimeException("Stub!"); }
}
