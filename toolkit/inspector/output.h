// The inspector's texts and its log. Its own words are UTF-8 in the source and in the
// binary, and it converts them for each reader; texts of the request arrive in the ANSI code
// page. The log is built in UTF-8 and goes to a console as UTF-16, so that it reads right
// whatever the console's code page, and to a file or a pipe in the ANSI code page, where the
// texts of the request are as the host sent them.
#pragma once

#include <windows.h>

#include <string>

// A text of the inspector's own, in UTF-8: Chinese, and English for a code page without it.
struct Words {
    const char* chinese;
    const char* english;
};

extern const Words kReceived, kLogged, kGoOnWithBackup, kOverwriteFiles, kOverwriteSql, kReallyErase;

std::wstring widen(const std::string& bytes, UINT codePage);
std::string narrow(const std::wstring& wide, UINT codePage, bool* lossy = nullptr);
std::string ansiToUtf8(const std::string& ansi);
// What the inspector sends a callback: its Chinese where the ANSI code page carries it.
std::string ansiWords(const Words& words);
std::string format(const char* pattern, ...);  // as printf, up to 511 bytes

// A setting of the environment (QANTREL_INSPECT_...), read live from the process
// environment, so a host may change them between calls; in the ANSI code page, whatever its
// length.
std::string setting(const char* name);
// True when the setting lists the entry point (names separated by commas or blanks).
bool listed(const char* settingName, const char* entry);

// Appends the text to the file QANTREL_INSPECT_LOG names, else to standard error; the
// inspector's first text opens with its banner.
void writeLog(const std::string& text);
