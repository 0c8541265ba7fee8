#pragma once
// The command-line front end: the entry point, and (through the headers it
// includes) the run's state and the console services the updaters report to.

#include <cstdint>
#include <exception>
#include <string>

#include "FrontEndConsole.h"
#include "RunState.h"

// The entry point: returns the exit code, 0 after success, 1 after any error.
int UpdaterMain(int argc, char** argv);

void PrintShortUsage();

// Runs the built-in self-checks; throws TextException naming the first that fails.
void RunInternalTests();

// The operation word of an operation code; empty for none.
const char* OperationWord(int32_t code);

// The text of the error line a failure ends with, without its line end.
std::string FailureText(const std::exception_ptr& failure);
// Prints the error line of a failure ("\n******** Error: %s\n" or
// "\n******** Error qzAPI: %s\n"); a failure of another kind goes on.
void PrintFailure(const std::exception_ptr& failure);
