#pragma once
#include <string>

namespace testenv {

// Moves this process, and every process it starts later, into a network namespace of its own whose only
// interface is the loopback, up: the server's fixed ports there are this test's alone, so such tests run
// side by side. As root it takes only the network namespace; otherwise also a user namespace in which
// the user keeps its own ids and, once the loopback is up, no privilege. Call it before any thread starts.
// False, with the reason in `why`, when this system allows neither.
bool enterOwnNetwork(std::string* why);

}  // namespace testenv
