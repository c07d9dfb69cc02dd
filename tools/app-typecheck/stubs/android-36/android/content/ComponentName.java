// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.content;

import androidx.annotation.NonNull;

public final class ComponentName {
    public ComponentName(@NonNull String pkg, @NonNull String cls) { throw new RuntimeException("Stub!"); }
    public ComponentName(@NonNull Context pkg, @NonNull Class<?> cls) { throw new RuntimeException("Stub!"); }

    @NonNull public String getPackageName() { throw new RuntimeException("Stub!"); }
    @NonNull public String getClassName() { throw new RuntimeException("Stub!"); }
}
