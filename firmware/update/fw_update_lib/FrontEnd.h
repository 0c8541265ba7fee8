#pragma once
// The command-line front end: the entry point, and (through the headers it
// includes) the run's state and the console services the updaters report to.

#include "FrontEndConsole.h"
#include "RunState.h"

// The entry point: returns the exit code, 0 after success, 1 after any error.
int UpdaterMain(int argc, char** argv);

void PrintShortUsage();

// Runs the built-in self-checks; throws TextException naming the first that fails.
void RunInternalTests();
