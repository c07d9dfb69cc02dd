// Stand-in for com.google.android.material:material 1.13.0 (and the androidx.appcompat 1.7 classes
// it builds on), for app-typecheck: only what the generated apps use, with the libraries'
// signatures and nullability. Not the real library.
package androidx.appcompat.app;

import android.content.Context;
import android.content.DialogInterface;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

public class AlertDialog extends android.app.Dialog implements DialogInterface {
    protected AlertDialog(@NonNull Context context) { super(context); throw new RuntimeException("Stub!"); }

    public static class Builder {
        public Builder(@NonNull Context context) { throw new RuntimeException("Stub!"); }

        @NonNull public Context getContext() { throw new RuntimeException("Stub!"); }
        public Builder setTitle(int titleId) { throw new RuntimeException("Stub!"); }
        public Builder setTitle(@Nullable CharSequence title) { throw new RuntimeException("Stub!"); }
        public Builder setMessage(int messageId) { throw new RuntimeException("Stub!"); }
        public Builder setMessage(@Nullable CharSequence message) { throw new RuntimeException("Stub!"); }
        public Builder setPositiveButton(int textId, DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
        public Builder setPositiveButton(CharSequence text, DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
        public Builder setNegativeButton(int textId, DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
        public Builder setNegativeButton(CharSequence text, DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
        public Builder setNeutralButton(int textId, DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
        public Builder setNeutralButton(CharSequence text, DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
        public Builder setCancelable(boolean cancelable) { throw new RuntimeException("Stub!"); }
        public Builder setOnDismissListener(DialogInterface.OnDismissListener onDismissListener) { throw new RuntimeException("Stub!"); }
        @NonNull public AlertDialog create() { throw new RuntimeException("Stub!"); }
        public AlertDialog show() { throw new RuntimeException("Stub!"); }
    }
}
