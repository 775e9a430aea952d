#pragma once
// The tests' builds of the console take the server's standard install folder from the test that runs
// them (QC_TEST_STANDARD_FOLDER: its simulator's install folder, or a folder holding no server), so none
// of them finds a server this machine may have in the platform's own place.
#include "platform/ServerLayout.h"

#include <QtGlobal>

inline void takeStandardFolderFromTest() {
    Platform::ServerLayout::setStandardInstallFolderForTests(qEnvironmentVariable("QC_TEST_STANDARD_FOLDER"));
}
