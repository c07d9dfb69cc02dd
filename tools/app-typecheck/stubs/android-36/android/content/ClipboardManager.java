// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.content;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

public class ClipboardManager {
    ClipboardManager() { throw new RuntimeException("Stub!"); }

    public void setPrimaryClip(@NonNull ClipData clip) { throw new RuntimeException("Stub!"); }
    @Nullable public ClipData getPrimaryClip() { throw new RuntimeException("Stub!"); }
    public boolean hasPrimaryClip() { throw new RuntimeException("Stub!"); }
}
