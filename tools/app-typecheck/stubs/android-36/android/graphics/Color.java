// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.graphics;

import androidx.annotation.NonNull;

public class Color {
    public static final int BLACK = 0xFF000000;
    public static final int TRANSPARENT = 0;
    public static final int WHITE = 0xFFFFFFFF;

    public Color() { throw new RuntimeException("Stub!"); }

    public static int parseColor(@NonNull String colorString) { throw new RuntimeException("Stub!"); }
    public static int argb(int alpha, int red, int green, int blue) { throw new RuntimeException("Stub!"); }
    public static int rgb(int red, int green, int blue) { throw new RuntimeException("Stub!"); }
}
