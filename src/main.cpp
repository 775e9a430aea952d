/*
 * Program entry: passes the arguments to consoleMain and returns its exit code.
 */
#include "app/ConsoleMain.h"

int main(int argc, char** argv) { return consoleMain(argc, argv); }
