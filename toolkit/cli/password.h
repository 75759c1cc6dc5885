// The password of a run, never from the command line: a file named by --password-file,
// else QANTREL_PASSWORD, else typed at the console without echo when a person is there,
// else one line of standard input (a pipe or a redirected file).
#pragma once

#include <windows.h>

#include <string>

struct Password {
    std::string ansi;       // as QANTREL.DLL takes it: the ANSI code page
    std::wstring wide;      // the same characters, to find it in a text qantrel.exe writes
    std::wstring source;    // where it came from, for a message: "the password file X"; empty: nowhere
    std::wstring problem;   // why there is none usable; empty when the password is good
    bool badUsage = false;  // the problem is the command line's (a file that cannot be read)
    void wipe();
};

// One line of a file or a pipe, as the password: a UTF-8 or UTF-16 little-endian byte order
// mark is dropped, UTF-8 (marked or well-formed) is converted to the ANSI code page, the line
// end and anything after it are dropped. Sets problem when a character cannot be carried, and
// for UTF-16 big endian or UTF-16 without its mark, which would send another password.
// Every temporary that held the password is wiped before its memory goes back.
std::string passwordFromBytes(const std::string& bytes, UINT ansiCodePage, std::wstring& problem);

Password readPassword(const std::wstring& passwordFile, bool mayPrompt);

// Wipes a text's whole buffer, past its end too (what a shorter value left), and empties it.
void wipeText(std::string& text);
void wipeText(std::wstring& text);

// The text with every occurrence of the password, looked for at every character, written
// ***, once for each run of hidden characters, as QANTREL.DLL masks its call's password.
// Every text qantrel.exe writes passes through it: its log lines, the manifest, the summary,
// the metrics, the Event Log and standard error.
std::wstring maskPassword(const std::wstring& text, const std::wstring& password);
// A command line's value with every PWD= or PASSWORD= value (in any case) written ***, up
// to the next ';' or the value's end, as QANTREL.DLL masks a connection string.
std::wstring maskPasswordValues(const std::wstring& value);
