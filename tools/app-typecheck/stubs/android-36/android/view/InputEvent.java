// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.view;

public abstract class InputEvent implements android.os.Parcelable {
    InputEvent() { throw new RuntimeException("Stub!"); }
}
