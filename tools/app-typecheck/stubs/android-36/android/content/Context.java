// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.content;

import android.content.pm.PackageManager;
import android.content.res.Resources;
import android.os.Bundle;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.io.File;

public abstract class Context {
    public static final int MODE_PRIVATE = 0;
    public static final String CLIPBOARD_SERVICE = "clipboard";
    public static final String CONNECTIVITY_SERVICE = "connectivity";
    public static final String DOWNLOAD_SERVICE = "download";
    public static final String NOTIFICATION_SERVICE = "notification";
    public static final String VIBRATOR_SERVICE = "vibrator";
    public static final String VIBRATOR_MANAGER_SERVICE = "vibrator_manager";
    public static final String LOCATION_SERVICE = "location";

    public Context() { throw new RuntimeException("Stub!"); }

    public abstract Context getApplicationContext();
    public abstract String getPackageName();
    public abstract PackageManager getPackageManager();
    public abstract ContentResolver getContentResolver();
    public abstract Resources getResources();
    public abstract File getCacheDir();
    public abstract File getFilesDir();
    @Nullable public abstract File getExternalFilesDir(@Nullable String type);
    public abstract SharedPreferences getSharedPreferences(String name, int mode);
    @NonNull public final String getString(int resId) { throw new RuntimeException("Stub!"); }
    @NonNull public final CharSequence getText(int resId) { throw new RuntimeException("Stub!"); }
    public abstract void startActivity(Intent intent);
    public abstract void startActivity(Intent intent, @Nullable Bundle options);
    @Nullable public abstract Object getSystemService(@NonNull String name);
    @Nullable public final <T> T getSystemService(@NonNull Class<T> serviceClass) { throw new RuntimeException("Stub!"); }
    public abstract int checkSelfPermission(@NonNull String permission);
}
