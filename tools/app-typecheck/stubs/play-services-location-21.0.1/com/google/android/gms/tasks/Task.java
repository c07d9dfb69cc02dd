// Stand-in for com.google.android.gms:play-services-location 21.0.1 (with play-services-tasks
// 18.0.2, which it brings), for app-typecheck: only what the generated apps use, with the
// libraries' signatures and nullability. Not the real library.
package com.google.android.gms.tasks;

import android.app.Activity;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

public abstract class Task<TResult> {
    public Task() { throw new RuntimeException("Stub!"); }

    public abstract boolean isComplete();
    public abstract boolean isSuccessful();
    public abstract boolean isCanceled();
    @Nullable public abstract TResult getResult();
    @Nullable public abstract Exception getException();
    @NonNull public abstract Task<TResult> addOnSuccessListener(@NonNull OnSuccessListener<? super TResult> listener);
    @NonNull public abstract Task<TResult> addOnSuccessListener(@NonNull Activity activity, @NonNull OnSuccessListener<? super TResult> listener);
    @NonNull public abstract Task<TResult> addOnFailureListener(@NonNull OnFailureListener listener);
    @NonNull public abstract Task<TResult> addOnFailureListener(@NonNull Activity activity, @NonNull OnFailureListener listener);
    @NonNull public Task<TResult> addOnCompleteListener(@NonNull OnCompleteListener<TResult> listener) { throw new RuntimeException("Stub!"); }
    @NonNull public Task<TResult> addOnCompleteListener(@NonNull Activity activity, @NonNull OnCompleteListener<TResult> listener) { throw new RuntimeException("Stub!"); }
    @NonNull public Task<TResult> addOnCanceledListener(@NonNull OnCanceledListener listener) { throw new RuntimeException("Stub!"); }
}
