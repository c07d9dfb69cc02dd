// Stand-in for androidx.core:core 1.17.0, for app-typecheck: only what the generated apps use,
// with the library's signatures and nullability. Not the real library.
package androidx.core.view;

import android.view.View;
import android.view.Window;
import androidx.annotation.NonNull;

public final class WindowCompat {
    WindowCompat() { throw new RuntimeException("Stub!"); }

    public static void setDecorFitsSystemWindows(@NonNull Window window, boolean decorFitsSystemWindows) { throw new RuntimeException("Stub!"); }
    @NonNull public static WindowInsetsControllerCompat getInsetsController(@NonNull Window window, @NonNull View view) { throw new RuntimeException("Stub!"); }
}
