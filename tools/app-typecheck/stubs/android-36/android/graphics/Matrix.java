// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.graphics;

public class Matrix {
    public Matrix() { throw new RuntimeException("Stub!"); }

    public boolean isIdentity() { throw new RuntimeException("Stub!"); }
    public void setScale(float sx, float sy) { throw new RuntimeException("Stub!"); }
    public void setRotate(float degrees) { throw new RuntimeException("Stub!"); }
    public boolean postScale(float sx, float sy) { throw new RuntimeException("Stub!"); }
    public boolean postRotate(float degrees) { throw new RuntimeException("Stub!"); }
}
