// The sanitizers' settings for the unit tests, built into each test
// executable of a sanitizer build so that ctest, the test discovery at build
// time and a developer running a binary by hand all get the same ones. The
// environment's *SAN_OPTIONS still add to or override them.

extern "C" {

// A report fails the test: the undefined-behaviour checks print where and
// stop, so no finding scrolls by in a passing run.
const char* __asan_default_options() { return "abort_on_error=0:detect_stack_use_after_return=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

// Debian ships the test servers' HTTP library compiled without the thread
// sanitizer, which therefore cannot see the locks inside it and reports its
// own handoffs between its threads as races.
const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

// Allocations that system libraries keep for the life of the process on
// purpose, not leaks of ours.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libmobi.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}

}  // extern "C"
