// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.content.pm;

public class PackageInfo {
    public String packageName;
    public String versionName;
    @Deprecated public int versionCode;
    public long firstInstallTime;
    public long lastUpdateTime;

    public PackageInfo() { throw new RuntimeException("Stub!"); }

    public long getLongVersionCode() { throw new RuntimeException("Stub!"); }
}
