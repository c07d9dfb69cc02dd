// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.content.res;

import androidx.annotation.NonNull;

public class Resources {
    Resources() { throw new RuntimeException("Stub!"); }

    public Configuration getConfiguration() { throw new RuntimeException("Stub!"); }
    @NonNull public String getString(int id) throws NotFoundException { throw new RuntimeException("Stub!"); }
    public int getColor(int id, Theme theme) throws NotFoundException { throw new RuntimeException("Stub!"); }

    public final class Theme {
        Theme() { throw new RuntimeException("Stub!"); }
    }

    public static class NotFoundException extends RuntimeException {
        public NotFoundException() { throw new RuntimeException("Stub!"); }
        public NotFoundException(String name) { throw new RuntimeException("Stub!"); }
    }
}
