// The sanitizers' settings, built into every program of the sanitizer build (tests, simulator, console,
// fuzzers), so a program run by ctest, started by a test or run by hand reports alike. The environment's
// ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still override them.
#include <cstdlib>

#ifdef QC_SANITIZE_WEB_VIEWS
namespace {
// Without a graphics processor, OpenGL is the system's software driver, which the process unloads before
// the leak check: what it keeps could then be named by no library. The views draw in software instead,
// as they do on a machine without one. A setting made by hand still stands.
const bool qcSoftwareDrawing = [] {
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    return true;
}();
}  // namespace
#endif

extern "C" {

#ifdef QC_SANITIZE_WEB_VIEWS
// The web engine's library frees with a sized delete what it allocated as another type; that is its
// own affair, and only the programs that show a web view load it.
const char* __asan_default_options() {
    return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:new_delete_type_mismatch=0";
}

// What the system's libraries keep until the process ends, named by library so nothing of ours is hidden.
const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
#else
const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}
#endif

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"
