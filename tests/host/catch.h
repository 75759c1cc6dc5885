// Catching a structured exception as a host's __try/__except (or a Delphi try/except) does.
#pragma once

#include <windows.h>

#include <functional>

// Runs fn; an exception raised inside is caught here, after the frames between (the
// module's among them) were unwound. Returns the exception's code, or 0.
DWORD callCatching(const std::function<void()>& fn);

// The head of this thread's exception chain (fs:0), to see that a call leaves it as it was.
const void* exceptionChainHead();

// An exception nobody catches ends the test program at once with exit code 3, instead of
// waiting for a debugger.
void exitOnUnhandledException();
