// Stand-in for com.google.firebase:firebase-messaging 24.1.0 (the version of firebase-bom 33.7.0),
// for app-typecheck: only what the generated apps use, with the library's signatures and
// nullability. Not the real library.
package com.google.firebase.messaging;

import androidx.annotation.NonNull;
import com.google.android.gms.tasks.Task;

public class FirebaseMessaging {
    FirebaseMessaging() { throw new RuntimeException("Stub!"); }

    @NonNull public static synchronized FirebaseMessaging getInstance() { throw new RuntimeException("Stub!"); }
    @NonNull public Task<String> getToken() { throw new RuntimeException("Stub!"); }
    @NonNull public Task<Void> deleteToken() { throw new RuntimeException("Stub!"); }
    @NonNull public Task<Void> subscribeToTopic(@NonNull String topic) { throw new RuntimeException("Stub!"); }
    @NonNull public Task<Void> unsubscribeFromTopic(@NonNull String topic) { throw new RuntimeException("Stub!"); }
    public boolean isAutoInitEnabled() { throw new RuntimeException("Stub!"); }
    public void setAutoInitEnabled(boolean enable) { throw new RuntimeException("Stub!"); }
}
