// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.os;

public final class Message implements Parcelable {
    public int arg1;
    public int arg2;
    public Object obj;
    public int what;

    public Message() { throw new RuntimeException("Stub!"); }

    public static Message obtain() { throw new RuntimeException("Stub!"); }
    public Handler getTarget() { throw new RuntimeException("Stub!"); }
    public void sendToTarget() { throw new RuntimeException("Stub!"); }
    public void recycle() { throw new RuntimeException("Stub!"); }
}
