// Stand-in for com.google.firebase:firebase-messaging 24.1.0 (the version of firebase-bom 33.7.0),
// for app-typecheck: only what the generated apps use, with the library's signatures and
// nullability. Not the real library.
package com.google.firebase.messaging;

import androidx.annotation.NonNull;

public class FirebaseMessagingService extends EnhancedIntentService {
    public FirebaseMessagingService() { throw new RuntimeException("Stub!"); }

    public void onMessageReceived(@NonNull RemoteMessage message) { throw new RuntimeException("Stub!"); }
    public void onDeletedMessages() { throw new RuntimeException("Stub!"); }
    public void onMessageSent(@NonNull String msgId) { throw new RuntimeException("Stub!"); }
    public void onSendError(@NonNull String msgId, @NonNull Exception exception) { throw new RuntimeException("Stub!"); }
    public void onNewToken(@NonNull String token) { throw new RuntimeException("Stub!"); }
}
