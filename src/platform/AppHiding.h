#pragma once

// The application-wide hide of the desktop: every window of the application disappears at once and
// comes back together, with its state untouched.
namespace Platform {

// Hides every visible top-level window of the application and remembers them.
void hideApplication();
// Shows again the windows that hideApplication hid, the main one last and in front.
void unhideApplication();
bool isApplicationHidden();

}  // namespace Platform
