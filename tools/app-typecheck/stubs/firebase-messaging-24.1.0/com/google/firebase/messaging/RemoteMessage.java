// Stand-in for com.google.firebase:firebase-messaging 24.1.0 (the version of firebase-bom 33.7.0),
// for app-typecheck: only what the generated apps use, with the library's signatures and
// nullability. Not the real library.
package com.google.firebase.messaging;

import android.net.Uri;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.util.Map;

public final class RemoteMessage {
    RemoteMessage() { throw new RuntimeException("Stub!"); }

    @Nullable public String getFrom() { throw new RuntimeException("Stub!"); }
    @Nullable public String getTo() { throw new RuntimeException("Stub!"); }
    @NonNull public Map<String, String> getData() { throw new RuntimeException("Stub!"); }
    @Nullable public String getMessageId() { throw new RuntimeException("Stub!"); }
    @Nullable public String getMessageType() { throw new RuntimeException("Stub!"); }
    public long getSentTime() { throw new RuntimeException("Stub!"); }
    public int getPriority() { throw new RuntimeException("Stub!"); }
    @Nullable public Notification getNotification() { throw new RuntimeException("Stub!"); }

    public static class Notification {
        Notification() { throw new RuntimeException("Stub!"); }

        @Nullable public String getTitle() { throw new RuntimeException("Stub!"); }
        @Nullable public String getBody() { throw new RuntimeException("Stub!"); }
        @Nullable public String getIcon() { throw new RuntimeException("Stub!"); }
        @Nullable public Uri getImageUrl() { throw new RuntimeException("Stub!"); }
        @Nullable public String getChannelId() { throw new RuntimeException("Stub!"); }
        @Nullable public String getClickAction() { throw new RuntimeException("Stub!"); }
        @Nullable public Uri getLink() { throw new RuntimeException("Stub!"); }
    }
}
