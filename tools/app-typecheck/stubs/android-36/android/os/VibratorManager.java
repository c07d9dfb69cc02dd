// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.os;

import androidx.annotation.NonNull;

public abstract class VibratorManager {
    VibratorManager() { throw new RuntimeException("Stub!"); }

    @NonNull public abstract Vibrator getDefaultVibrator();
    @NonNull public abstract Vibrator getVibrator(int vibratorId);
    public abstract void cancel();
}
