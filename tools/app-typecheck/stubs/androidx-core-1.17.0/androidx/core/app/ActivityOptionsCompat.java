// Stand-in for androidx.core:core 1.17.0, for app-typecheck: only what the generated apps use,
// with the library's signatures and nullability. Not the real library.
package androidx.core.app;

public class ActivityOptionsCompat {
    protected ActivityOptionsCompat() { throw new RuntimeException("Stub!"); }
}
