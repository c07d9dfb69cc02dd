// Stand-in for com.google.android.material:material 1.13.0 (and the androidx.appcompat 1.7 classes
// it builds on), for app-typecheck: only what the generated apps use, with the libraries'
// signatures and nullability. Not the real library.
package com.google.android.material.dialog;

import android.content.Context;
import android.content.DialogInterface;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import androidx.appcompat.app.AlertDialog;

public class MaterialAlertDialogBuilder extends AlertDialog.Builder {
    public MaterialAlertDialogBuilder(@NonNull Context context) { super(context); throw new RuntimeException("Stub!"); }
    public MaterialAlertDialogBuilder(@NonNull Context context, int overrideThemeResId) { super(context); throw new RuntimeException("Stub!"); }

    @NonNull @Override public AlertDialog create() { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setTitle(int titleId) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setTitle(@Nullable CharSequence title) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setMessage(int messageId) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setMessage(@Nullable CharSequence message) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setPositiveButton(int textId, @Nullable DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setPositiveButton(@Nullable CharSequence text, @Nullable DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setNegativeButton(int textId, @Nullable DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setNegativeButton(@Nullable CharSequence text, @Nullable DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setNeutralButton(int textId, @Nullable DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setNeutralButton(@Nullable CharSequence text, @Nullable DialogInterface.OnClickListener listener) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setCancelable(boolean cancelable) { throw new RuntimeException("Stub!"); }
    @NonNull @Override public MaterialAlertDialogBuilder setOnDismissListener(@Nullable DialogInterface.OnDismissListener onDismissListener) { throw new RuntimeException("Stub!"); }
}
