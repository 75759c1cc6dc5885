// Running the toolkit's programs as an operator would: qantrel.exe, cmd.exe with a batch
// file, or a program in a console of its own, from the toolkit folder where QANTREL.DLL and
// the request inspector (as DBTL50T.DLL) sit beside qantrel.exe. Texts are UTF-8 here; what
// a program wrote to a pipe is converted from the ANSI code page, as its reader would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

std::string kitFolder();  // the folder of the test program, the toolkit folder
// A folder of this run's own in the toolkit folder, for its files: the runs under other code
// pages and the shards of one run share the toolkit folder and run at the same time.
std::string workFolder();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// A fresh, empty folder of that name in the work folder; its full path.
std::string freshFolder(const std::string& name);
// The file or the folder with all it holds; a link in it, even one whose target is gone, as
// the link alone, never what it points to.
void removeTree(const std::string& path);
std::vector<std::string> folderNames(const std::string& folder);  // sorted, without . and ..

std::string utf8FromAnsi(const std::string& ansi);
std::string ansiFromUtf8(const std::string& utf8);
std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

struct ProgramRun {
    DWORD exitCode = 0;
    std::string out, err;  // UTF-8, from the ANSI code page the program wrote
    std::string rawErr;    // the bytes as written
};

struct RunOptions {
    std::vector<std::string> env;    // NAME=value additions (UTF-8); QANTREL_* of the test are dropped
    std::string input;               // written to standard input, then closed
    bool inputStaysOpen = false;     // closed only once the program has ended, as a writer that lingers
    std::string where;               // the working folder and the folder of qantrel.exe; default: the kit
    bool noStandardHandles = false;  // started with none at all
    // Detached from any console. Off for cmd.exe: Wine's cmd hands its standard handles to
    // the programs it starts only when it is not detached (there is no console either way).
    bool detached = true;
};

// qantrel.exe, detached: no console, as in a scheduled task without a logged-on user.
ProgramRun runQantrel(const std::vector<std::string>& args, const RunOptions& options = {});
// qantrel.exe started and left running, detached, without standard handles, with these
// NAME=value additions to the environment; the caller waits (waitFor) or ends it.
PROCESS_INFORMATION startQantrel(const std::vector<std::string>& args, const std::vector<std::string>& env);
// Its exit code, after up to 20 s (then it is ended: 998); the handles are closed.
DWORD waitFor(PROCESS_INFORMATION& process);

// Any command line, detached, with pipes for its standard handles.
ProgramRun runCommand(const std::string& commandLine, const RunOptions& options);

// A command run in a console of its own whose output code page is `codePage`: what its
// screen shows afterwards, line by line, UTF-8. Returns the command's exit code.
DWORD runInConsole(UINT codePage, const std::string& commandLine, const RunOptions& options, std::string& screen);

// A directory link (a symbolic link, or under Wine a Unix one) at `link` to `target`, and
// its removal (the link only).
bool makeDirectoryLink(const std::string& link, const std::string& target);
void removeLink(const std::string& link);
// Under Wine: a Unix link removed as the link only, whether or not its target is still there.
void removeUnixLink(const std::string& link);

std::string quote(const std::string& arg);

// A run as a failure message shows it: its exit code, standard output and standard error.
std::string said(const ProgramRun& run);
std::string joined(const std::vector<std::string>& names);  // separated by blanks
// The test's environment without its QANTREL_ settings, with these NAME=value additions.
std::wstring environmentBlock(const std::vector<std::string>& additions);

// Under Wine: a path's Unix name, and a Unix program (Z:\bin\ln) run with a Unix command
// line, which Wine hands over split at blanks. False when it could not be started.
std::string unixPath(const std::string& path);
bool runUnix(const wchar_t* program, const std::string& commandLine);
bool contains(const std::string& text, const std::string& part);
