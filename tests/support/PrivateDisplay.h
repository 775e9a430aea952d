#pragma once

namespace testenv {

// Starts an Xvfb server of this test process's own and points DISPLAY at it, so windows of tests
// running in parallel never compete for activation or keyboard focus. The server ends with the process,
// also when the process dies. Returns false when no Xvfb could be started.
bool startPrivateDisplay();

}  // namespace testenv
