// Stand-in for androidx.core:core-ktx 1.17.0, for app-typecheck: only what the generated apps use,
// with the library's signatures. Not the real library.
package androidx.core.content

import android.annotation.SuppressLint
import android.content.SharedPreferences

@SuppressLint("ApplySharedPref")
inline fun SharedPreferences.edit(
    commit: Boolean = false,
    action: SharedPreferences.Editor.() -> Unit,
) {
    val editor = edit()
    action(editor)
    if (commit) editor.commit() else editor.apply()
}
