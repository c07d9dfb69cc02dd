// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.view;

public final class MotionEvent extends InputEvent implements android.os.Parcelable {
    public static final int ACTION_CANCEL = 3;
    public static final int ACTION_DOWN = 0;
    public static final int ACTION_MOVE = 2;
    public static final int ACTION_UP = 1;

    MotionEvent() { throw new RuntimeException("Stub!"); }

    public static MotionEvent obtain(MotionEvent other) { throw new RuntimeException("Stub!"); }
    public static MotionEvent obtain(long downTime, long eventTime, int action, float x, float y, int metaState) { throw new RuntimeException("Stub!"); }
    public void recycle() { throw new RuntimeException("Stub!"); }
    public int getAction() { throw new RuntimeException("Stub!"); }
    public void setAction(int action) { throw new RuntimeException("Stub!"); }
    public int getActionMasked() { throw new RuntimeException("Stub!"); }
    public float getX() { throw new RuntimeException("Stub!"); }
    public float getY() { throw new RuntimeException("Stub!"); }
    public float getRawX() { throw new RuntimeException("Stub!"); }
    public float getRawY() { throw new RuntimeException("Stub!"); }
    public int getPointerCount() { throw new RuntimeException("Stub!"); }
    public long getEventTime() { throw new RuntimeException("Stub!"); }
}
