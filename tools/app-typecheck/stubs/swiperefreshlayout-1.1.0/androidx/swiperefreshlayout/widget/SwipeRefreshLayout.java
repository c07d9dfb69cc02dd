// Stand-in for androidx.swiperefreshlayout:swiperefreshlayout 1.1.0, for app-typecheck: only what
// the generated apps use, with the library's signatures and nullability. Not the real library.
package androidx.swiperefreshlayout.widget;

import android.content.Context;
import android.view.View;
import android.view.ViewGroup;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

public class SwipeRefreshLayout extends ViewGroup {
    public SwipeRefreshLayout(@NonNull Context context) { super(context); throw new RuntimeException("Stub!"); }

    public void setOnRefreshListener(@Nullable OnRefreshListener listener) { throw new RuntimeException("Stub!"); }
    public void setOnChildScrollUpCallback(@Nullable OnChildScrollUpCallback callback) { throw new RuntimeException("Stub!"); }
    public void setRefreshing(boolean refreshing) { throw new RuntimeException("Stub!"); }
    public boolean isRefreshing() { throw new RuntimeException("Stub!"); }
    public void setColorSchemeColors(int... colors) { throw new RuntimeException("Stub!"); }
    public void setColorSchemeResources(int... colorResIds) { throw new RuntimeException("Stub!"); }
    public void setProgressBackgroundColorSchemeColor(int color) { throw new RuntimeException("Stub!"); }
    public void setDistanceToTriggerSync(int distance) { throw new RuntimeException("Stub!"); }
    public boolean canChildScrollUp() { throw new RuntimeException("Stub!"); }
    @Override protected void onLayout(boolean changed, int left, int top, int right, int bottom) { throw new RuntimeException("Stub!"); }

    public interface OnRefreshListener {
        void onRefresh();
    }

    public interface OnChildScrollUpCallback {
        boolean canChildScrollUp(@NonNull SwipeRefreshLayout parent, @Nullable View child);
    }
}
