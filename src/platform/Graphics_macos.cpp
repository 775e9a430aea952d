#include "platform/Graphics.h"

namespace Platform {

// Every Mac the console runs on draws with its graphics processor.
bool hasGraphicsProcessor() { return true; }

}  // namespace Platform
