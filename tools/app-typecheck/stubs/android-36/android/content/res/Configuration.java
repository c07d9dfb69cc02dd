// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.content.res;

public final class Configuration {
    public static final int ORIENTATION_LANDSCAPE = 2;
    public static final int ORIENTATION_PORTRAIT = 1;
    public static final int UI_MODE_NIGHT_MASK = 0x30;
    public static final int UI_MODE_NIGHT_NO = 0x10;
    public static final int UI_MODE_NIGHT_UNDEFINED = 0;
    public static final int UI_MODE_NIGHT_YES = 0x20;

    public int orientation;
    public int uiMode;
    public int screenWidthDp;
    public int screenHeightDp;
    public int densityDpi;
    public float fontScale;

    public Configuration() { throw new RuntimeException("Stub!"); }
}
