// The feed's address and key come from the build: each program compiles this file against a FeedValues.h
// of its own (src/CMakeLists.txt for the console), so none of them can change them at run time.
#include "update/UpdateChecker.h"

#include "FeedValues.h"

namespace Updater {

QString feedURL() { return QStringLiteral(QC_FEED_URL); }

QString feedPublicKey() { return QStringLiteral(QC_FEED_PUBLIC_KEY); }

}  // namespace Updater
