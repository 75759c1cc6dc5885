// qantrel.exe: calls the functions of QANTREL.DLL from the command line, for scripted and
// scheduled maintenance. The DLL is loaded at run time, so it can be replaced without
// relinking. A run reads top to bottom in Run::execute: what it needs before the call, the
// call, what a backup does after it, and the outcome (the exit codes are in outcome.h).
//
// A silent run tells on standard error what the DLL's operation log records: the tools
// library's messages as they come, and the reason when the call fails. It follows the log
// named by --log (or QANTREL_LOG), else a private one of its own that it removes afterwards.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qantrel.h"
#include "qantrel_version.h"

#include "backupset.h"
#include "commands.h"
#include "console.h"
#include "outcome.h"
#include "password.h"
#include "runlog.h"
#include "summary.h"
#include "text.h"

namespace {

const wchar_t kVersion[] = QANTREL_VERSION_WIDE;

typedef int(WINAPI* Texts2)(const char*, const char*, int);
typedef int(WINAPI* Texts4)(const char*, const char*, const char*, const char*, int);
typedef int(WINAPI* Texts5)(const char*, const char*, const char*, const char*, const char*, int);
typedef int(WINAPI* Texts6)(const char*, const char*, const char*, const char*, const char*, const char*, int);
typedef int(WINAPI* Unload)(const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, unsigned, int);
typedef int(WINAPI* Version)(int);

template <typename Fn>
Fn as(FARPROC proc)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// Calls the function with the texts in its argument order; the thread's last error is read
// by the caller at once.
int callExport(FARPROC proc, const std::vector<const char*>& t, unsigned option, bool unload, int interactive)
{
    switch (t.size()) {
    case 2: return as<Texts2>(proc)(t[0], t[1], interactive);
    case 4: return as<Texts4>(proc)(t[0], t[1], t[2], t[3], interactive);
    case 5: return as<Texts5>(proc)(t[0], t[1], t[2], t[3], t[4], interactive);
    case 6: return as<Texts6>(proc)(t[0], t[1], t[2], t[3], t[4], t[5], interactive);
    case 7:
        if (unload)
            return as<Unload>(proc)(t[0], t[1], t[2], t[3], t[4], t[5], t[6], option, interactive);
        break;
    }
    return 1;
}

std::wstring environment(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length && length < 1024 ? value : L"";
}

bool hasEnvironment(const wchar_t* name) { return GetEnvironmentVariableW(name, nullptr, 0) > 0; }

std::wstring quotedArgument(const std::wstring& arg)
{
    return arg.empty() || arg.find_first_of(L" \t\"") != std::wstring::npos ? L"\"" + arg + L"\"" : arg;
}

// The command line for the log. A password given on it anyway (the run then ends as bad
// usage) is written ***, as the DLL writes a password.
std::wstring commandLineForLog(const std::vector<std::wstring>& args)
{
    std::wstring line;
    bool secretNext = false;
    for (const std::wstring& arg : args) {
        std::wstring shown = quotedArgument(arg);
        if (secretNext)
            shown = L"***";
        else if (arg.rfind(L"--password=", 0) == 0)
            shown = L"--password=***";
        secretNext = arg == L"--password";
        line += (line.empty() ? L"" : L" ") + shown;
    }
    return line;
}

void wipe(std::vector<std::string>& texts)
{
    for (std::string& text : texts)
        SecureZeroMemory(&text[0], text.size());
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    return folder.empty() || folder.back() == L'\\' || folder.back() == L'/' ? folder + name : folder + L"\\" + name;
}

std::wstring fileVersion(const std::wstring& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::vector<char> data(size ? size : 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
        return path + L" (no version resource)";
    wchar_t text[64];
    wsprintfW(text, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return std::wstring(text) + L" (" + path + L")";
}

// The file version of the QANTREL.DLL that would be loaded, or why there is none.
std::wstring dllVersion()
{
    HMODULE dll = LoadLibraryW(L"QANTREL.DLL");
    if (!dll)
        return L"not found: " + systemReason(GetLastError());
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(dll, path, MAX_PATH);
    FreeLibrary(dll);
    return fileVersion(path);
}

// One run of a command: what it has learnt so far, for its lines, its log and its summary.
class Run
{
public:
    Run(const Request& request, const std::vector<std::wstring>& args);
    ~Run();
    int usageError(const std::wstring& message);
    int execute();

private:
    // ---- Before the call ----
    bool checkUnattended();
    bool takePassword();
    bool prepareTexts();
    bool loadQantrel();
    bool makeBackupFolder();
    void chooseLogForTheDll();
    // ---- The calls ----
    bool call(const char* exportName, FARPROC proc, const std::vector<std::string>& texts);
    void callVersion();
    void verifyCopy();
    void pruneOldBackups();
    void keepFailedFolder();
    // ---- Saying it ----
    void say(const std::wstring& text);
    void warn(const std::wstring& text);
    void logLine(const std::wstring& kind, const std::wstring& text);
    int fail(ExitCode code, const std::wstring& reason, bool ownFailure = true);
    int finish();
    std::wstring reasonOf(DWORD code, const LogFollower& follower) const;

    Request request_;
    const Command& command_;
    std::wstring prefix_;  // "qantrel backup: "
    RunLog log_;
    bool logWarned_ = false;
    std::wstring dllLog_;  // the log the DLL writes for this run
    bool privateLog_ = false;
    Password password_;
    std::wstring passwordNote_;
    std::vector<std::string> texts_;  // the call's texts, ANSI, in argument order
    unsigned unloadOption_ = 0;
    HMODULE dll_ = nullptr;
    FARPROC proc_ = nullptr, validate_ = nullptr;
    std::wstring outDir_, folder_;  // the backup directory and, with --dated, the folder made in it
    Summary summary_;
    ExitCode exit_ = kExitSuccess;
    DWORD code_ = 0;
    bool hasCode_ = false;
    std::wstring reason_;
};

Run::Run(const Request& request, const std::vector<std::wstring>& args)
    : request_(request), command_(*request.command),
      prefix_(command_.name[0] ? L"qantrel " + std::wstring(command_.name) + L": " : L"qantrel: "),
      log_(!request.logFile.empty() ? request.logFile : environment(L"QANTREL_LOG"))
{
    GetLocalTime(&summary_.started);
    summary_.command = command_.name;
    logLine(L"run", commandLineForLog(args));
}

Run::~Run()
{
    password_.wipe();
    wipe(texts_);
    if (dll_)
        FreeLibrary(dll_);
    if (privateLog_)
        DeleteFileW(dllLog_.c_str());
}

int Run::execute()
{
    if (!checkUnattended() || !takePassword() || !prepareTexts() || !loadQantrel())
        return finish();
    chooseLogForTheDll();
    if (isVersion(command_)) {
        callVersion();
        return finish();
    }
    if (isBackup(command_) && request_.dated && !makeBackupFolder())
        return finish();
    if (call(command_.exportName, proc_, texts_) && isBackup(command_) && request_.verify)
        verifyCopy();
    if (exit_ == kExitSuccess && request_.keep)
        pruneOldBackups();
    if (exit_ != kExitSuccess && !folder_.empty())
        keepFailedFolder();
    return finish();
}

// ---- Before the call ----

// Nobody may be there to answer: then a question of the tools library needs an answer given
// beforehand, or the run ends here instead of waiting for ever.
bool Run::checkUnattended()
{
    std::wstring answer = request_.confirm;
    const std::wstring setting = lowerAscii(trimBlanks(environment(L"QANTREL_CONFIRM")));
    const bool settingGiven = hasEnvironment(L"QANTREL_CONFIRM");
    if (answer.empty() && (setting == L"yes" || setting == L"no"))
        answer = setting;
    if (!answer.empty())
        SetEnvironmentVariableW(L"QANTREL_CONFIRM", answer.c_str());
    if (!command_.mayAsk || !answer.empty() || request_.interactive)
        return true;
    const std::wstring odd = settingGiven ? L"QANTREL_CONFIRM is '" + environment(L"QANTREL_CONFIRM") +
                                                L"', neither yes nor no"
                                          : L"";
    if (personPresent()) {
        if (settingGiven)
            warn(odd + L": a question of the tools library opens a box");
        return true;
    }
    fail(kExitUsage, L"nobody is at a console to answer the tools library's questions: give --yes or --no" +
                         (odd.empty() ? L"" : L" (" + odd + L")"));
    return false;
}

bool Run::takePassword()
{
    if (!needsPassword(command_))
        return true;
    password_ = readPassword(request_.passwordFile, personPresent());
    if (!password_.problem.empty()) {
        fail(kExitUsage, password_.problem);
        return false;
    }
    // An empty password goes to QANTREL.DLL, which refuses it as it refuses a blank one.
    if (password_.ansi.empty())
        passwordNote_ = password_.source.empty() ? L"no QANTREL_PASSWORD, no --password-file, nothing on standard "
                                                   L"input and nobody at a console"
                                                 : password_.source + L" gave no password";
    return true;
}

// The texts as QANTREL.DLL takes them, in the ANSI code page; one it cannot carry is refused.
bool Run::prepareTexts()
{
    const std::wstring option = request_.values[L"unload-option"];
    unloadOption_ = option.empty() ? 0 : static_cast<unsigned>(wcstoul(option.c_str(), nullptr, 0));
    for (const wchar_t* name : command_.texts) {
        if (name == kPasswordSlot) {
            texts_.push_back(password_.ansi);
            continue;
        }
        bool lossy = false;
        texts_.push_back(narrow(request_.values[name], CP_ACP, &lossy));
        if (lossy) {
            fail(kExitUsage, L"--" + std::wstring(name) + L" holds a character that code page " +
                                 std::to_wstring(GetACP()) + L" cannot carry to QANTREL.DLL");
            return false;
        }
    }
    return true;
}

bool Run::loadQantrel()
{
    dll_ = LoadLibraryW(L"QANTREL.DLL");
    if (!dll_) {
        fail(kExitNoQantrel, L"cannot load QANTREL.DLL: " + systemReason(GetLastError()));
        return false;
    }
    proc_ = GetProcAddress(dll_, command_.exportName);
    validate_ = GetProcAddress(dll_, "VALIDATEDB");
    const char* missing = !proc_ ? command_.exportName : request_.verify && !validate_ ? "VALIDATEDB" : nullptr;
    if (missing) {
        fail(kExitNoQantrel, L"the QANTREL.DLL found has no " + widen(missing, CP_ACP) + L": " +
                                 systemReason(GetLastError()));
        return false;
    }
    return true;
}

// --dated: a new folder for this backup in the backup directory, which must exist already,
// so that a backup to a drive or share that is missing fails instead of going elsewhere.
bool Run::makeBackupFolder()
{
    outDir_ = request_.values[L"out"];
    if (trimBlanks(outDir_).empty())
        outDir_ = joinPath(trimBlanks(request_.values[L"db-dir"]), L"BACKUP");
    SYSTEMTIME now;
    GetLocalTime(&now);
    DWORD error = 0;
    folder_ = makeDatedFolder(outDir_, now, &error);
    if (folder_.empty()) {
        fail(kExitFailed, L"cannot make a dated folder in " + outDir_ + L": " + systemReason(error));
        return false;
    }
    summary_.folder = folder_;
    texts_[4] = narrow(folder_, CP_ACP);  // BACKUPDB's output directory
    say(prefix_ + L"backing up into " + folder_);
    logLine(L"folder", folder_ + L" made for the backup");
    return true;
}

// The DLL writes the log named for the run when qantrel.exe could write it; else a private
// one, so that the messages and the reason still reach the screen.
void Run::chooseLogForTheDll()
{
    if (log_.on() && log_.error() == 0) {
        dllLog_ = log_.path();
    } else {
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        if (GetTempPathW(MAX_PATH, folder) && GetTempFileNameW(folder, L"qan", 0, file)) {
            dllLog_ = file;
            privateLog_ = true;
        }
    }
    SetEnvironmentVariableW(L"QANTREL_LOG", dllLog_.empty() ? nullptr : dllLog_.c_str());
}

// ---- The calls ----

// One call of a function that takes texts; its outcome becomes the run's. True on success.
bool Run::call(const char* exportName, FARPROC proc, const std::vector<std::string>& texts)
{
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    LogFollower follower(dllLog_, !request_.interactive && !request_.quiet);
    follower.start();
    const int result = callExport(proc, pointers, unloadOption_, command_.takesUnloadOption,
                                  request_.interactive ? 1 : 0);
    const DWORD code = GetLastError();
    follower.finish();
    code_ = result == 0 ? 0 : code;
    hasCode_ = result == 0 || isQantrelCode(code);
    const std::wstring name = widen(exportName, CP_ACP);
    say(prefix_ + (result == 0 ? L"succeeded (" : L"failed (") + name + L")");
    if (std::string(exportName) == "RESTOREDB")
        say(prefix_ + L"the backup request was sent with flag bit 6 clear; nothing was copied back");
    if (result == 0)
        return true;
    std::wstring reason = reasonOf(code, follower);
    if (!passwordNote_.empty() && code == QANTREL_E_NO_PASSWORD)
        reason += L"; " + passwordNote_;
    fail(exitCodeFor(code), reason, false);
    return false;
}

// DBTVER: the version is printed even under --quiet, being what was asked for; 0 is a failure.
void Run::callVersion()
{
    LogFollower follower(dllLog_, !request_.interactive && !request_.quiet);
    follower.start();
    const int version = as<Version>(proc_)(request_.interactive ? 1 : 0);
    const DWORD code = GetLastError();
    follower.finish();
    wchar_t text[48];
    wsprintfW(text, L"%d (0x%08X)", version, static_cast<unsigned>(version));
    printOut(text);
    code_ = code;
    hasCode_ = code == 0 || isQantrelCode(code);
    if (version == 0)
        fail(code ? exitCodeFor(code) : kExitFailed,
             code ? reasonOf(code, follower) : L"the tools library reports version 0", false);
}

// --verify: VALIDATEDB on the database file in the folder the backup just wrote, with the
// backup's user, password and engine.
void Run::verifyCopy()
{
    const std::wstring folder = folder_.empty() ? (request_.values[L"out"].empty()
                                                       ? joinPath(trimBlanks(request_.values[L"db-dir"]), L"BACKUP")
                                                       : request_.values[L"out"])
                                                : folder_;
    say(prefix_ + L"verifying " + joinPath(folder, request_.values[L"db-file"]));
    std::vector<std::string> texts = { narrow(folder, CP_ACP), texts_[1], texts_[2], texts_[3], texts_[5] };
    if (call("VALIDATEDB", validate_, texts))
        say(prefix_ + L"the copy is valid");
    wipe(texts);
}

// --keep N: after a good run, the dated folders beyond the newest N go; a folder that will
// not go is reported and stays, and the run still succeeds.
void Run::pruneOldBackups()
{
    const std::wstring made = folder_.substr(folder_.find_last_of(L"\\/") + 1);
    for (const std::wstring& name : foldersToRemove(datedFolders(outDir_), request_.keep, made)) {
        const std::wstring path = joinPath(outDir_, name);
        DWORD error = 0;
        if (removeTree(path, &error)) {
            say(prefix_ + L"removed " + path);
            logLine(L"removed", path);
        } else {
            warn(L"cannot remove " + path + L": " + systemReason(error));
        }
    }
}

// The folder of a failed run never counts among the backups kept: empty, it goes; else it
// is renamed out of the dated form and stays for a look.
void Run::keepFailedFolder()
{
    if (RemoveDirectoryW(folder_.c_str())) {
        say(prefix_ + L"removed the failed backup's empty folder " + folder_);
        logLine(L"removed", folder_ + L" (empty, the backup failed)");
        summary_.folder.clear();
        return;
    }
    const std::wstring failed = folder_ + L"-failed";
    if (MoveFileW(folder_.c_str(), failed.c_str())) {
        summary_.folder = failed;
        say(prefix_ + L"the failed backup's folder is kept as " + failed);
        logLine(L"folder", folder_ + L" renamed " + failed + L" (the backup failed)");
    } else {
        warn(L"cannot rename the failed backup's folder " + folder_ + L": " + systemReason(GetLastError()));
    }
}

// ---- Saying it ----

void Run::say(const std::wstring& text)
{
    if (!request_.quiet)
        printOut(text);
}

void Run::warn(const std::wstring& text)
{
    printErr(prefix_ + L"warning: " + text);
    logLine(L"warning", text);
}

// A line of qantrel.exe's own in the run's log; the first that cannot be written says so
// once, and the reason of the run still reaches standard error.
void Run::logLine(const std::wstring& kind, const std::wstring& text)
{
    if (!log_.on() || logWarned_ || log_.write(kind, text))
        return;
    logWarned_ = true;
    printErr(prefix_ + L"warning: the log " + log_.path() + L" was not written: " + systemReason(log_.error()));
}

// The run failed: the reason on standard error, and in the log when qantrel.exe decided it
// (the DLL logs its own).
int Run::fail(ExitCode code, const std::wstring& reason, bool ownFailure)
{
    exit_ = code;
    reason_ = reason;
    printErr(prefix_ + reason);
    if (ownFailure)
        logLine(code == kExitUsage ? L"usage" : L"failed", reason);
    return code;
}

int Run::usageError(const std::wstring& message)
{
    fail(kExitUsage, message);
    printErr(L"Try 'qantrel " + (command_.name[0] ? std::wstring(command_.name) + L" " : L"") + L"--help'.");
    return finish();
}

int Run::finish()
{
    logLine(L"exit", std::to_wstring(exit_));
    if (!request_.summaryFile.empty()) {
        GetLocalTime(&summary_.ended);
        summary_.exitCode = exit_;
        summary_.hasCode = hasCode_;
        summary_.code = code_;
        summary_.reason = reason_;
        DWORD error = 0;
        if (!writeSummary(request_.summaryFile, summary_, &error))
            warn(L"the summary " + request_.summaryFile + L" was not written: " + systemReason(error));
    }
    return exit_;
}

// The tools library's own error text says most. Else, for a reader of Chinese, the text the
// DLL's box would show (it names the entry point or the operation); for anyone else the
// words of the DLL's code in their language. The code stands beside it.
std::wstring Run::reasonOf(DWORD code, const LogFollower& follower) const
{
    const bool ours = isQantrelCode(code);
    std::wstring reason = follower.toolsError();
    if (reason.empty() && ours) {
        const std::wstring words = reasonText(dll_, code);
        const bool readsChinese = !words.empty() && words == reasonText(dll_, code, kSimplifiedChinese);
        reason = readsChinese && !follower.failure().empty() ? follower.failure() : words;
    }
    if (reason.empty())
        reason = follower.failure();
    if (reason.empty())
        reason = ours ? L"QANTREL.DLL has no words for this code" : L"QANTREL.DLL gave no reason";
    return ours ? reason + L" (" + hex32(code) + L")" : reason;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    Request request;
    std::wstring error;
    const Parsed parsed = parseCommandLine(args, request, error);
    switch (parsed) {
    case Parsed::help:
        printOut(usageText());
        return kExitSuccess;
    case Parsed::commandHelp:
        printOut(commandHelp(*request.command));
        return kExitSuccess;
    case Parsed::version:
        printOut(L"qantrel.exe " + std::wstring(kVersion) + L"\nQANTREL.DLL " + dllVersion());
        return kExitSuccess;
    case Parsed::usage:
        if (args.empty()) {
            printErr(usageText());
            return kExitUsage;
        }
        break;
    case Parsed::run:
        break;
    }
    Run run(request, args);
    return parsed == Parsed::usage ? run.usageError(error) : run.execute();
}
