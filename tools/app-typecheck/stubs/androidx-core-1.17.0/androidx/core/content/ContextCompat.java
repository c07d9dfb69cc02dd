// Stand-in for androidx.core:core 1.17.0, for app-typecheck: only what the generated apps use,
// with the library's signatures and nullability. Not the real library.
package androidx.core.content;

import android.content.Context;
import android.content.Intent;
import android.os.Bundle;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

public class ContextCompat {
    protected ContextCompat() { throw new RuntimeException("Stub!"); }

    public static int checkSelfPermission(@NonNull Context context, @NonNull String permission) { throw new RuntimeException("Stub!"); }
    public static int getColor(@NonNull Context context, int id) { throw new RuntimeException("Stub!"); }
    @Nullable public static <T> T getSystemService(@NonNull Context context, @NonNull Class<T> serviceClass) { throw new RuntimeException("Stub!"); }
    public static void startActivity(@NonNull Context context, @NonNull Intent intent, @Nullable Bundle options) { throw new RuntimeException("Stub!"); }
}
