#pragma once
#include <QString>

// Whether this machine has a graphics processor the console may draw with. Servers often have none;
// drawing then goes through a software rasteriser.
namespace Platform {

// True when a graphics processor is there for this user. Safe before the application object exists.
bool hasGraphicsProcessor();

// The check behind it on Linux, on a given device folder: a render node that this user may open.
bool hasRenderNode(const QString& deviceFolder);

}  // namespace Platform
