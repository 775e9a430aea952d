#include "platform/WebSandbox.h"

// macOS: the engine's sandbox starts for any user.
namespace Platform {

std::optional<QString> webSandboxProblem() { return std::nullopt; }

}  // namespace Platform
