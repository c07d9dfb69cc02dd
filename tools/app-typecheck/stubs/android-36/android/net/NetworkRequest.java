// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.net;

import androidx.annotation.NonNull;

public class NetworkRequest implements android.os.Parcelable {
    NetworkRequest() { throw new RuntimeException("Stub!"); }

    public static class Builder {
        public Builder() { throw new RuntimeException("Stub!"); }

        @NonNull public Builder addCapability(int capability) { throw new RuntimeException("Stub!"); }
        @NonNull public Builder removeCapability(int capability) { throw new RuntimeException("Stub!"); }
        @NonNull public Builder addTransportType(int transportType) { throw new RuntimeException("Stub!"); }
        public NetworkRequest build() { throw new RuntimeException("Stub!"); }
    }
}
