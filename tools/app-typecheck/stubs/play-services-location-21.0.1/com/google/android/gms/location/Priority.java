// Stand-in for com.google.android.gms:play-services-location 21.0.1 (with play-services-tasks
// 18.0.2, which it brings), for app-typecheck: only what the generated apps use, with the
// libraries' signatures and nullability. Not the real library.
package com.google.android.gms.location;

public final class Priority {
    public static final int PRIORITY_BALANCED_POWER_ACCURACY = 102;
    public static final int PRIORITY_HIGH_ACCURACY = 100;
    public static final int PRIORITY_LOW_POWER = 104;
    public static final int PRIORITY_PASSIVE = 105;

    Priority() { throw new RuntimeException("Stub!"); }
}
