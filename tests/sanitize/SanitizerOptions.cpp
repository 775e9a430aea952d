// The sanitizers' settings, built into every program of the sanitizer build (tests, simulator, fuzzers),
// so a program run by ctest, started by a test or run by hand reports alike. The environment's
// ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still override them.
extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"
