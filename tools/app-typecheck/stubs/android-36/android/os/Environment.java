// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.os;

import java.io.File;

public class Environment {
    public static String DIRECTORY_DCIM = null;
    public static String DIRECTORY_DOCUMENTS = null;
    public static String DIRECTORY_DOWNLOADS = null;
    public static String DIRECTORY_PICTURES = null;

    public Environment() { throw new RuntimeException("Stub!"); }

    public static File getExternalStorageDirectory() { throw new RuntimeException("Stub!"); }
    public static String getExternalStorageState() { throw new RuntimeException("Stub!"); }
}
