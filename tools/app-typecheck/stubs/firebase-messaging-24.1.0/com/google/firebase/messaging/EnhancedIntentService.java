// Stand-in for com.google.firebase:firebase-messaging 24.1.0 (the version of firebase-bom 33.7.0),
// for app-typecheck: only what the generated apps use, with the library's signatures and
// nullability. Not the real library.
package com.google.firebase.messaging;

import android.app.Service;
import android.content.Intent;
import android.os.IBinder;

public abstract class EnhancedIntentService extends Service {
    public EnhancedIntentService() { throw new RuntimeException("Stub!"); }

    @Override public final synchronized IBinder onBind(Intent intent) { throw new RuntimeException("Stub!"); }
    @Override public final int onStartCommand(Intent originalIntent, int flags, int startId) { throw new RuntimeException("Stub!"); }
}
