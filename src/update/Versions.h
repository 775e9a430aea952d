#pragma once
#include <QString>

// Version texts ("1.2.3", "1.2.3b4", "1.2.3 (5)") and the numbers that order them.
namespace Updater {

// The text of a version from its five numbers; stage 0 development, 1 alpha, 2 beta, 3 final.
QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stage, qint64 nonRelease);
// The running console's version text.
QString AppVersionString();
// The version's number: three base-1000 positions plus a stage offset plus the non-release number
// divided by 10,000. Empty text gives 0; a text without the version form throws UpdaterException.
double VersionToDouble(const QString& version);

}  // namespace Updater
