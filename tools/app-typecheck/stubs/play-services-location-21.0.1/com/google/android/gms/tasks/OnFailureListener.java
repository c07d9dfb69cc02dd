// Stand-in for com.google.android.gms:play-services-location 21.0.1 (with play-services-tasks
// 18.0.2, which it brings), for app-typecheck: only what the generated apps use, with the
// libraries' signatures and nullability. Not the real library.
package com.google.android.gms.tasks;

import androidx.annotation.NonNull;

public interface OnFailureListener {
    void onFailure(@NonNull Exception e);
}
