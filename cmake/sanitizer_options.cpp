// Default options of the sanitizer runtimes, linked into every program of the sanitizer build.
// Any report ends the process with SIGABRT, so a report in a program that an end-to-end test
// runs is seen as a signal and never as one of the program's own exit statuses (vandro's 1 for
// bad input, for example). ASAN_OPTIONS and UBSAN_OPTIONS set in the environment still apply
// on top of these.
extern "C" const char *__asan_default_options() {
  return "abort_on_error=1:detect_leaks=1:halt_on_error=1:strict_string_checks=1:"
         "detect_stack_use_after_return=1:check_initialization_order=1";
}
extern "C" const char *__ubsan_default_options() {
  return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}
extern "C" const char *__lsan_default_options() { return "abort_on_error=1"; }
