// The password of a run, never from the command line: a file named by --password-file,
// else QANTREL_PASSWORD, else typed at the console without echo when a person is there,
// else one line of standard input (a pipe or a redirected file).
#pragma once

#include <windows.h>

#include <string>

struct Password {
    std::string ansi;       // as QANTREL.DLL takes it: the ANSI code page
    std::wstring source;    // where it came from, for a message: "the password file X"; empty: nowhere
    std::wstring problem;   // why there is none usable; empty when the password is good
    bool badUsage = false;  // the problem is the command line's (a file that cannot be read)
    void wipe();
};

// One line of a file or a pipe, as the password: a UTF-8 or UTF-16 little-endian byte order
// mark is dropped, UTF-8 (marked or well-formed) is converted to the ANSI code page, the line
// end and anything after it are dropped. Sets problem when a character cannot be carried, and
// for UTF-16 big endian or UTF-16 without its mark, which would send another password.
std::string passwordFromBytes(const std::string& bytes, UINT ansiCodePage, std::wstring& problem);

Password readPassword(const std::wstring& passwordFile, bool mayPrompt);
