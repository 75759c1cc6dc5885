// One run of a command: from the command line it logs, through its QANTREL.DLL call, to the
// outcome it records (summary, monitors, exit code).
#pragma once

#include <string>
#include <vector>

#include "commands.h"

// Runs the command parsed from `args` and returns its exit code. With `usageError`, the parser
// refused the command line for that reason: the run records it as its outcome and calls nothing.
// While it runs, a stop from the console (Ctrl+C, closing it, logoff) is recorded as the outcome.
int runCommand(const Request& request, const std::vector<std::wstring>& args, const std::wstring* usageError);
