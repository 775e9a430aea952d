/*
 * On Linux, a graphics processor counts as present when /dev/dri holds a render node this user may
 * open.
 */
#include "platform/Graphics.h"

namespace Platform {

bool hasGraphicsProcessor() { return hasRenderNode(QStringLiteral("/dev/dri")); }

}  // namespace Platform
