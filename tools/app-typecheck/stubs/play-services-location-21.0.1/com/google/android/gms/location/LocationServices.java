// Stand-in for com.google.android.gms:play-services-location 21.0.1 (with play-services-tasks
// 18.0.2, which it brings), for app-typecheck: only what the generated apps use, with the
// libraries' signatures and nullability. Not the real library.
package com.google.android.gms.location;

import android.app.Activity;
import android.content.Context;
import androidx.annotation.NonNull;

public class LocationServices {
    LocationServices() { throw new RuntimeException("Stub!"); }

    @NonNull public static FusedLocationProviderClient getFusedLocationProviderClient(@NonNull Activity activity) { throw new RuntimeException("Stub!"); }
    @NonNull public static FusedLocationProviderClient getFusedLocationProviderClient(@NonNull Context context) { throw new RuntimeException("Stub!"); }
}
