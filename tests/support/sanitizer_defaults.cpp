// Built into every test program. Under ThreadSanitizer, calls of intercepted functions (memcpy,
// memcmp, ...) made from inside cpp-httplib are not checked: the library is not built with the
// sanitizer, so the synchronisation it does in its own code (such as the fast path of its
// function-local statics) is invisible and would be reported as races between its pool threads.
// Code of ours that the library calls (request handlers) is still checked in full.
//
// glibc's tzset_internal (reached through mktime and localtime_r, which libzip calls for entry
// times) frees and copies its saved TZ text on every call while TZ is unset; it does so under
// glibc's own tzset lock, which ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n"
         "race:tzset_internal\n";
}
