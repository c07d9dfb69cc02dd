// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package android.location;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

public class Location {
    public Location(@Nullable String provider) { throw new RuntimeException("Stub!"); }
    public Location(@NonNull Location l) { throw new RuntimeException("Stub!"); }

    public double getLatitude() { throw new RuntimeException("Stub!"); }
    public double getLongitude() { throw new RuntimeException("Stub!"); }
    public double getAltitude() { throw new RuntimeException("Stub!"); }
    public float getAccuracy() { throw new RuntimeException("Stub!"); }
    public float getSpeed() { throw new RuntimeException("Stub!"); }
    public float getBearing() { throw new RuntimeException("Stub!"); }
    public long getTime() { throw new RuntimeException("Stub!"); }
    public boolean hasAccuracy() { throw new RuntimeException("Stub!"); }
    public boolean hasAltitude() { throw new RuntimeException("Stub!"); }
    @Nullable public String getProvider() { throw new RuntimeException("Stub!"); }
}
