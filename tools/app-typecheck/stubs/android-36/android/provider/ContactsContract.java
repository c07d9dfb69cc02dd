// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.provider;

import android.net.Uri;

public final class ContactsContract {
    ContactsContract() { throw new RuntimeException("Stub!"); }

    public static final class CommonDataKinds {
        CommonDataKinds() { throw new RuntimeException("Stub!"); }

        public static final class Phone {
            public static final String CONTACT_ID = "contact_id";
            public static final Uri CONTENT_URI = null;
            public static final String DISPLAY_NAME = "display_name";
            public static final String NUMBER = "data1";
            public static final String TYPE = "data2";

            Phone() { throw new RuntimeException("Stub!"); }
        }

        public static final class Email {
            public static final String ADDRESS = "data1";
            public static final Uri CONTENT_URI = null;

            Email() { throw new RuntimeException("Stub!"); }
        }
    }
}
