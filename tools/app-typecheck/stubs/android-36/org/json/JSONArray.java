// Stand-in for the Android framework at API level 36 (compileSdk 36), for app-typecheck: only
// what the generated apps use, with android.jar's signatures and nullability. Not the real API.
package org.json;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.util.Collection;

public class JSONArray {
    public JSONArray() { throw new RuntimeException("Stub!"); }
    public JSONArray(@Nullable Collection copyFrom) { throw new RuntimeException("Stub!"); }
    public JSONArray(@NonNull String json) throws JSONException { throw new RuntimeException("Stub!"); }

    public int length() { throw new RuntimeException("Stub!"); }
    @NonNull public JSONArray put(boolean value) { throw new RuntimeException("Stub!"); }
    @NonNull public JSONArray put(double value) throws JSONException { throw new RuntimeException("Stub!"); }
    @NonNull public JSONArray put(int value) { throw new RuntimeException("Stub!"); }
    @NonNull public JSONArray put(long value) { throw new RuntimeException("Stub!"); }
    @NonNull public JSONArray put(@Nullable Object value) { throw new RuntimeException("Stub!"); }
    @NonNull public Object get(int index) throws JSONException { throw new RuntimeException("Stub!"); }
    @Nullable public Object opt(int index) { throw new RuntimeException("Stub!"); }
    @NonNull public String getString(int index) throws JSONException { throw new RuntimeException("Stub!"); }
    @NonNull public JSONObject getJSONObject(int index) throws JSONException { throw new RuntimeException("Stub!"); }
    @Nullable public JSONObject optJSONObject(int index) { throw new RuntimeException("Stub!"); }
    public boolean isNull(int index) { throw new RuntimeException("Stub!"); }
    @NonNull public String optString(int index) { throw new RuntimeException("Stub!"); }
    public long optLong(int index, long fallback) { throw new RuntimeException("Stub!"); }
    @NonNull public String toString() { throw new RuntimeException("Stub!"); }
}
