// Stand-in for com.google.android.gms:play-services-location 21.0.1 (with play-services-tasks
// 18.0.2, which it brings), for app-typecheck: only what the generated apps use, with the
// libraries' signatures and nullability. Not the real library.
package com.google.android.gms.location;

import android.location.Location;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import com.google.android.gms.tasks.CancellationToken;
import com.google.android.gms.tasks.Task;

public interface FusedLocationProviderClient {
    @NonNull Task<Location> getLastLocation();
    @NonNull Task<Location> getCurrentLocation(int priority, @Nullable CancellationToken cancellationToken);
}
