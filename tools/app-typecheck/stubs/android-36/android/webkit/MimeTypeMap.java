// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.webkit;

import androidx.annotation.Nullable;

public class MimeTypeMap {
    private MimeTypeMap() { throw new RuntimeException("Stub!"); }

    public static MimeTypeMap getSingleton() { throw new RuntimeException("Stub!"); }
    @Nullable public String getMimeTypeFromExtension(String extension) { throw new RuntimeException("Stub!"); }
}
