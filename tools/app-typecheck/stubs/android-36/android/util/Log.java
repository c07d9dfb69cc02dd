// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.util;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

public final class Log {
    Log() { throw new RuntimeException("Stub!"); }

    public static int v(@Nullable String tag, @NonNull String msg) { throw new RuntimeException("Stub!"); }
    public static int d(@Nullable String tag, @NonNull String msg) { throw new RuntimeException("Stub!"); }
    public static int d(@Nullable String tag, @Nullable String msg, @Nullable Throwable tr) { throw new RuntimeException("Stub!"); }
    public static int i(@Nullable String tag, @NonNull String msg) { throw new RuntimeException("Stub!"); }
    public static int w(@Nullable String tag, @NonNull String msg) { throw new RuntimeException("Stub!"); }
    public static int w(@Nullable String tag, @Nullable String msg, @Nullable Throwable tr) { throw new RuntimeException("Stub!"); }
    public static int e(@Nullable String tag, @NonNull String msg) { throw new RuntimeException("Stub!"); }
    public static int e(@Nullable String tag, @Nullable String msg, @Nullable Throwable tr) { throw new RuntimeException("Stub!"); }
}
