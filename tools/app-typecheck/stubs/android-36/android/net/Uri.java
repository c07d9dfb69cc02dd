// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.net;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.util.List;

public abstract class Uri implements android.os.Parcelable, Comparable<Uri> {
    public static final Uri EMPTY = null;

    Uri() { throw new RuntimeException("Stub!"); }

    public static Uri parse(String uriString) { throw new RuntimeException("Stub!"); }
    public static Uri fromFile(java.io.File file) { throw new RuntimeException("Stub!"); }
    public static String encode(String s) { throw new RuntimeException("Stub!"); }
    public static String decode(String s) { throw new RuntimeException("Stub!"); }

    @Nullable public abstract String getScheme();
    @Nullable public abstract String getHost();
    public abstract int getPort();
    @Nullable public abstract String getPath();
    @Nullable public abstract String getQuery();
    @Nullable public abstract String getFragment();
    @Nullable public abstract String getAuthority();
    @Nullable public abstract String getLastPathSegment();
    public abstract List<String> getPathSegments();
    @Nullable public String getQueryParameter(String key) { throw new RuntimeException("Stub!"); }
    public abstract boolean isHierarchical();
    public abstract boolean isRelative();
    public boolean isAbsolute() { throw new RuntimeException("Stub!"); }
    public abstract String toString();
    public int compareTo(Uri other) { throw new RuntimeException("Stub!"); }
}
