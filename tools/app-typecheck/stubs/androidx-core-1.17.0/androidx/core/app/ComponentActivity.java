// Stand-in for androidx.core:core 1.17.0, for app-typecheck: only what the generated apps use,
// with the library's signatures and nullability. Not the real library.
package androidx.core.app;

import android.app.Activity;
import androidx.annotation.NonNull;
import androidx.lifecycle.Lifecycle;
import androidx.lifecycle.LifecycleOwner;

public class ComponentActivity extends Activity implements LifecycleOwner {
    public ComponentActivity() { throw new RuntimeException("Stub!"); }

    @NonNull @Override public Lifecycle getLifecycle() { throw new RuntimeException("Stub!"); }
}
