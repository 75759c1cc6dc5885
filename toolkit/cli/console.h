// Where qantrel.exe's words go, and whether a person can answer.
//
// To a console, text is written as UTF-16 (WriteConsoleW), so Chinese reads right whatever
// the console's code page. Redirected to a file or a pipe, it is written in the ANSI code
// page, as the programs of that Windows read it; a character that code page lacks becomes
// '?'. The log and the summary file are UTF-8 and hold every character.
#pragma once

#include <string>

void printOut(const std::wstring& line);  // one line on standard output
void printErr(const std::wstring& line);  // one line on standard error

// A person may be there to answer: the process has a console, on a window station that is
// shown on a screen. A task run without a logged-on user, a service and a detached process
// have none, and must never wait for an answer or a typed password.
bool personPresent();

// Reads one line typed at the console without echo (for the password); false when there is
// no console to read from.
bool readHiddenLine(const std::wstring& prompt, std::wstring& line);
