// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.os;

public abstract class Vibrator {
    Vibrator() { throw new RuntimeException("Stub!"); }

    public abstract boolean hasVibrator();
    @Deprecated public void vibrate(long milliseconds) { throw new RuntimeException("Stub!"); }
    public void vibrate(VibrationEffect vibe) { throw new RuntimeException("Stub!"); }
    public abstract void cancel();
}
