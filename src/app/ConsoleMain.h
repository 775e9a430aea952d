#pragma once

// The console's whole run, as main() starts it: the process's own checks before the application object,
// then the application. A test's build of the console runs the same after its own settings.
int consoleMain(int argc, char** argv);
