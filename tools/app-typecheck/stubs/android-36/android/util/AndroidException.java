// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.util;

public class AndroidException extends Exception {
    public AndroidException() { throw new RuntimeException("Stub!"); }
    public AndroidException(String name) { throw new RuntimeException("Stub!"); }
}
