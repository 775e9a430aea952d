#pragma once
#include <QString>
#include <optional>

// Whether the web engine can start its sandbox. Where it cannot, the engine ends the whole process at
// the first web view with a line of its own that says nothing of what to do; the console says it first.
namespace Platform {

// One line saying why the web views cannot start here and what to do; nothing when they can.
std::optional<QString> webSandboxProblem();

}  // namespace Platform
