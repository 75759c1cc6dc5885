// One run of a command, read top to bottom in Run::execute: what it needs before the call,
// the call, what a backup does after it, and the outcome (the exit codes are in outcome.h).
//
// A silent run tells on standard error what the DLL's operation log records: the tools
// library's messages as they come, and the reason when the call fails. It follows the log
// named by --log (or QANTREL_LOG), else a private one of its own that it removes afterwards.
#include "run.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "qantrel.h"

#include "backupset.h"
#include "files.h"
#include "console.h"
#include "dllcalls.h"
#include "folderlock.h"
#include "manifest.h"
#include "monitoring.h"
#include "outcome.h"
#include "password.h"
#include "progress.h"
#include "recovery.h"
#include "report.h"
#include "runlog.h"
#include "runrecord.h"
#include "stamps.h"
#include "summary.h"
#include "text.h"

namespace {

void wipe(std::vector<std::string>& texts)
{
    for (std::string& text : texts)
        SecureZeroMemory(&text[0], text.size());
}

// One run of a command: what it has learnt so far, for its lines, its log and its summary.
class Run {
public:
    Run(const Request& request, const std::vector<std::wstring>& args);
    ~Run();
    int usageError(const std::wstring& message);
    int execute();
    // A stop from outside (the console's handler thread): the run's outcome is recorded as
    // interrupted and the process ends; a tools call in progress is not waited for.
    BOOL interrupted(DWORD event);

private:
    // ---- Before the call ----
    bool checkUnattended();
    bool takePassword();
    bool prepareTexts();
    bool loadQantrel();
    std::wstring backupDirectory();
    bool lockBackupDirectory();
    bool backupDirectoryWritable(DWORD* error);
    bool roomForTheCopy();
    bool makeBackupFolder();
    void chooseLogForTheDll();
    // ---- The calls ----
    bool call(const char* exportName, FARPROC proc, const std::vector<std::string>& texts);
    void callVersion();
    void verifyCopy();
    // ---- The backup set after the call ----
    bool copyHoldsTheDatabase();
    bool writeBackupManifest();
    void applyKeepingRules();
    void removeLeftovers();
    void keepFailedFolder();
    void pruneBackups();
    void checkBackups();
    int checkRecoveryLeftovers(const std::vector<CheckRow>& rows);
    std::wstring databasePath();
    void beginRun();
    // ---- Putting a backup back ----
    int putBackupBack();
    std::wstring recoveryUsageProblem();
    bool chooseBackup(RecoveryRequest* recovery);
    bool runRecovery(const RecoveryRequest& recovery, RecoveryOutcome* outcome);
    bool validateRecovered(const RecoveryOutcome& outcome);
    void removeDrill(const RecoveryOutcome& outcome);
    // ---- Saying it ----
    void say(const std::wstring& text);
    void warn(const std::wstring& text);
    void logLine(const std::wstring& kind, const std::wstring& text);
    void logRunLine();  // the run's first line, once
    std::wstring masked(const std::wstring& text) const;
    void checkTheDllLogged(const LogFollower& follower);
    int fail(ExitCode code, const std::wstring& reason, bool ownFailure = true);
    int finish();
    void recordOutcome();
    std::wstring reasonOf(DWORD code, const LogFollower& follower) const;

    Request request_;
    const Command& command_;
    std::wstring prefix_;  // "qantrel backup: "
    RunLog log_;
    bool logWarned_ = false, dllLogWarned_ = false;
    std::wstring dllLog_;  // the log the DLL writes for this run
    bool privateLog_ = false;
    Password password_;
    std::wstring passwordNote_;
    std::vector<std::string> texts_;  // the call's texts, ANSI, in argument order
    unsigned unloadOption_ = 0;
    HMODULE dll_ = nullptr;
    FARPROC proc_ = nullptr, validate_ = nullptr;
    std::wstring outDir_, folder_;  // the backup directory and, with --dated, the folder made in it
    FolderLock lock_;               // with --dated, held from before the folder is made to the end
    std::wstring commandLine_;      // as logged, for the manifest
    bool manifestWritten_ = false;  // the backup is finished: a stop now stops only the removal
    bool runLogged_ = false;        // the run line, first of the run's lines, once the password is known
    RunRecord record_;              // the outcome every record of the run reads
    RunStart start_;                // the run in progress, in its summary and metrics file
    CRITICAL_SECTION outcome_;      // the main thread's end and a stop from outside, one after the other
    bool outcomeRecorded_ = false;
    ExitCode exit_ = kExitSuccess;
    DWORD code_ = 0;
    bool hasCode_ = false;
    std::wstring reason_;
    std::vector<std::wstring> warnings_;    // for the Event Log
    RecoveryStop* recoveryStop_ = nullptr;  // while recover or drill runs
};

Run::Run(const Request& request, const std::vector<std::wstring>& args)
    : request_(request), command_(*request.command),
      prefix_(command_.name[0] ? L"qantrel " + std::wstring(command_.name) + L": " : L"qantrel: "),
      log_(!request.logFile.empty() ? request.logFile : environment(L"QANTREL_LOG"))
{
    InitializeCriticalSection(&outcome_);
    GetLocalTime(&record_.started);
    record_.startedMs = nowMs();
    describeRun(request_, record_);
    commandLine_ = commandLineForLog(args, command_);
}

Run::~Run()
{
    DeleteCriticalSection(&outcome_);
    password_.wipe();
    wipe(texts_);
    if (dll_)
        FreeLibrary(dll_);
    if (privateLog_)
        DeleteFileW(dllLog_.c_str());
}

// The run's first lines, once the password is known: the run line, the run in progress, a dry run.
void Run::beginRun()
{
    logRunLine();
    start_.begin(request_, record_);
    if (record_.dryRun)
        logLine(L"dry run", L"the tools library " + record_.dryRunTools +
                                L" is the request inspector: nothing is backed up, no success recorded");
}

int Run::execute()
{
    if (isRecovery(command_))
        return putBackupBack();
    // The password first, so that every line the run writes, the run line too, is masked with it.
    const bool passwordTaken = takePassword();
    beginRun();
    if (!passwordTaken || !checkUnattended() || !prepareTexts())
        return finish();
    if (isCheck(command_)) {
        checkBackups();
        return finish();
    }
    if (isPrune(command_)) {
        outDir_ = backupDirectory();
        if (lockBackupDirectory())
            pruneBackups();
        return finish();
    }
    if (isReport(command_)) {
        std::wstring problem;
        const std::wstring page = writeReport(request_.values[L"out"], request_.values[L"html"], &problem);
        if (page.empty())
            fail(kExitFailed, problem);
        else
            say(prefix_ + L"wrote " + page);
        return finish();
    }
    if (!loadQantrel())
        return finish();
    chooseLogForTheDll();
    if (isVersion(command_)) {
        callVersion();
        return finish();
    }
    if (isBackup(command_) && request_.dated &&
        (!lockBackupDirectory() || !roomForTheCopy() || !makeBackupFolder()))
        return finish();
    if (call(command_.exportName, proc_, texts_) && !folder_.empty())
        copyHoldsTheDatabase();
    if (exit_ == kExitSuccess && isBackup(command_) && request_.verify)
        verifyCopy();
    // The manifest last: until it is whole, the folder is no backup, whatever happens.
    if (exit_ == kExitSuccess && !folder_.empty())
        writeBackupManifest();
    if (exit_ == kExitSuccess && request_.rules.any())
        applyKeepingRules();
    if (exit_ == kExitSuccess && request_.keepLeftoversDays)
        removeLeftovers();
    if (exit_ != kExitSuccess && !folder_.empty() && !manifestWritten_)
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
    // An empty or blank password goes to QANTREL.DLL, which refuses both as missing.
    const bool blank = password_.ansi.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
    if (blank)
        passwordNote_ = password_.source.empty()
                            ? L"no QANTREL_PASSWORD, no --password-file, nothing on standard "
                              L"input and nobody at a console"
                            : password_.source + (password_.ansi.empty() ? L" gave no password"
                                                                         : L" gave only blanks, no password");
    return true;
}

// The texts as QANTREL.DLL takes them, in the ANSI code page; one it cannot carry is refused.
bool Run::prepareTexts()
{
    const std::wstring option = request_.values[L"unload-option"];
    unloadOption_ = option.empty() ? 0 : static_cast<unsigned>(wcstoul(option.c_str(), nullptr, 0));
    texts_.reserve(command_.texts.size());  // never moved: a short text moved leaves its bytes behind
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
        fail(kExitNoQantrel,
             L"the QANTREL.DLL found has no " + widen(missing, CP_ACP) + L": " + systemReason(GetLastError()));
        return false;
    }
    return true;
}

std::wstring Run::backupDirectory()
{
    // Trimmed as QANTREL.DLL trims the texts it is given, so that both name one folder.
    const std::wstring out = trimBlanks(request_.values[L"out"]);
    return out.empty() ? joinPath(trimBlanks(request_.values[L"db-dir"]), L"BACKUP") : out;
}

// --dated: one run at a time in the backup directory, so that no run takes another's folder,
// still being written, for an old backup. A run that waited says so.
bool Run::lockBackupDirectory()
{
    outDir_ = backupDirectory();
    const DWORD waitMs = static_cast<DWORD>(request_.lockWaitSeconds) * 1000;
    DWORD error = 0;
    if (lock_.take(outDir_, 0, &error))
        return true;
    // Access denied is also what the last run's lock gives while it is being deleted: only a
    // folder where no file of this run's own can be made either is one that cannot be written.
    DWORD probeError = 0;
    if (error == ERROR_ACCESS_DENIED && !backupDirectoryWritable(&probeError)) {
        fail(kExitFailed, L"the backup directory " + outDir_ + L" cannot be written: " + systemReason(probeError) +
                              L"; nothing was backed up");
        return false;
    }
    const bool held = isHeldError(error) || error == ERROR_ACCESS_DENIED;
    if (held && waitMs) {
        say(prefix_ + L"waiting up to " + std::to_wstring(request_.lockWaitSeconds) + L" s for another run in " +
            outDir_ + L" to end");
        if (lock_.take(outDir_, waitMs, &error)) {
            logLine(L"waited", L"for another run in " + outDir_ + L" (" + std::wstring(kLockName) + L")");
            return true;
        }
    }
    if (held)
        fail(kExitLocked, L"another run has held " + joinPath(outDir_, kLockName) + L" for " +
                              std::to_wstring(request_.lockWaitSeconds) +
                              L" s (--lock-wait); nothing was backed up");
    else
        fail(kExitFailed, L"cannot use the backup directory " + outDir_ + L": " + systemReason(error));
    return false;
}

bool Run::backupDirectoryWritable(DWORD* error)
{
    const std::wstring probe = joinPath(outDir_,
                                        L"qantrel-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return *error == ERROR_FILE_EXISTS;
    }
    CloseHandle(file);
    return true;
}

// --dated: the copy must fit on the output volume. Its size is taken as the last backup of the
// database lists it, else as the database file is now; a copy that will not fit fails at once
// instead of leaving half a copy.
bool Run::roomForTheCopy()
{
    if (!request_.spaceCheck)
        return true;
    BackupSet set(outDir_, databasePath());
    DWORD error = 0;
    unsigned long long needed = set.scan(&error) ? set.lastBackupBytes() : 0;
    std::wstring basis = L"the last backup's size";
    if (!needed) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(databasePath().c_str(), GetFileExInfoStandard, &data))
            needed = static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        basis = L"the database file's size";
    }
    unsigned long long free = 0;
    if (!needed || !freeBytesOf(outDir_, &free, &error) || free >= needed)
        return true;
    fail(kExitNoRoom, L"not room in " + outDir_ + L": " + std::to_wstring(free) + L" bytes free, the copy needs " +
                          std::to_wstring(needed) + L" (" + basis +
                          L"); nothing was backed up (--no-space-check "
                          L"copies without this check)");
    return false;
}

// --dated: a new folder for this backup in the backup directory, which must exist already,
// so that a backup to a drive or share that is missing fails instead of going elsewhere.
bool Run::makeBackupFolder()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    DWORD error = 0;
    folder_ = makeDatedFolder(outDir_, now, &error);
    if (folder_.empty()) {
        fail(kExitFailed, L"cannot make a dated folder in " + outDir_ + L": " + systemReason(error));
        return false;
    }
    record_.folder = folder_;
    texts_[textSlot(command_, L"out")] = narrow(folder_, CP_ACP);
    say(prefix_ + L"backing up into " + folder_);
    logLine(L"folder", folder_ + L" made for the backup");
    return true;
}

// The DLL writes the log named for the run when qantrel.exe could write it; else a private
// one, so that the messages and the reason still reach the screen.
void Run::chooseLogForTheDll()
{
    if (log_.on() && log_.error() == 0) {
        dllLog_ = log_.target();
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
    checkTheDllLogged(follower);
    code_ = result == 0 ? 0 : code;
    hasCode_ = result == 0 || isQantrelCode(code);
    const std::wstring name = widen(exportName, CP_ACP);
    say(prefix_ + (result == 0 ? L"succeeded (" : L"failed (") + name + L")");
    if (std::string(exportName) == "RESTOREDB")
        say(prefix_ + L"the backup request was sent with flag bit 6 clear; nothing was copied back (to put a "
                      L"dated backup back: qantrel recover)");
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
    const int version = callVersionExport(proc_, request_.interactive ? 1 : 0);
    const DWORD code = GetLastError();
    follower.finish();
    checkTheDllLogged(follower);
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
    const std::wstring folder = folder_.empty() ? backupDirectory() : folder_;
    say(prefix_ + L"verifying " + joinPath(folder, request_.values[L"db-file"]));
    std::vector<std::string> texts;  // built in place: a list's copies would be freed unwiped
    texts.reserve(5);
    texts.push_back(narrow(folder, CP_ACP));
    for (const wchar_t* name : { L"db-file", L"user", kPasswordSlot, L"engine" })
        texts.push_back(texts_[textSlot(command_, name)]);
    if (call("VALIDATEDB", validate_, texts))
        say(prefix_ + L"the copy is valid");
    wipe(texts);
}

// ---- The backup set after the call ----

std::wstring Run::databasePath()
{
    return joinPath(trimBlanks(request_.values[L"db-dir"]), trimBlanks(request_.values[L"db-file"]));
}

// A tools library that says it succeeded and wrote no copy of the database (or an empty one)
// made no backup: the run fails, and the folder never counts.
bool Run::copyHoldsTheDatabase()
{
    const std::wstring copy = joinPath(folder_, trimBlanks(request_.values[L"db-file"]));
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool there = GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data) &&
                       !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (there && (data.nFileSizeHigh || data.nFileSizeLow))
        return true;
    fail(kExitFailed, L"the tools library reported success but " + folder_ + L" holds " +
                          (there ? L"an empty copy of " : L"no copy of ") + request_.values[L"db-file"] +
                          L": no backup was made");
    return false;
}

// The backup is finished: every file in its folder listed with its size, SHA-256, identity
// and last-write time, in a manifest put in place whole. A file or subfolder that cannot be
// listed or read fails the run: a manifest never leaves a copy out.
bool Run::writeBackupManifest()
{
    Manifest manifest;
    manifest.command = masked(commandLine_);
    manifest.started = localTime(record_.started);
    SYSTEMTIME now;
    GetLocalTime(&now);
    manifest.ended = localTime(now);
    manifest.database = databasePath();
    manifest.verified = request_.verify;
    std::wstring problem;
    DWORD error = 0;
    if (!listFiles(folder_, &manifest.files, &problem)) {
        fail(kExitFailed, L"the backup's files cannot be listed: " + problem);
        return false;
    }
    if (!writeManifest(folder_, manifest, &error)) {
        fail(kExitFailed,
             L"cannot write the manifest " + joinPath(folder_, kManifestName) + L": " + systemReason(error));
        return false;
    }
    manifestWritten_ = true;
    record_.backupMade = true;
    record_.backupBytes = listedBytes(manifest);
    const std::wstring listed = std::to_wstring(manifest.files.size()) + L" files listed in " + kManifestName;
    say(prefix_ + L"finished " + folder_ + L" (" + listed + L")");
    logLine(L"manifest", folder_ + L": " + listed);
    return true;
}

BackupTime localNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    BackupTime time;
    time.year = now.wYear, time.month = now.wMonth, time.day = now.wDay;
    time.hour = now.wHour, time.minute = now.wMinute, time.second = now.wSecond;
    time.sequence = 99;
    return time;
}


// The keeping rules, after a good backup or for prune: the finished backups of the run's
// database that no rule keeps go, each only as far as its manifest lists what its run made.
// A backup that is not intact never counts and never goes; what stays is named, and the run
// still succeeds.
void Run::applyKeepingRules()
{
    BackupSet set(outDir_, databasePath());
    DWORD error = 0;
    if (!set.scan(&error)) {
        warn(L"cannot read the backup directory " + outDir_ + L" to apply the keeping rules: " +
             systemReason(error));
        return;
    }
    const std::wstring made = folder_.empty() ? L"" : folder_.substr(folder_.find_last_of(L"\\/") + 1);
    const std::vector<KeepLine> lines = set.decide(request_.rules, made, request_.fullKeepCheck, localNow());
    const bool listing = isPrune(command_);
    record_.haveSet = true;
    record_.intact = record_.damaged = 0;
    record_.leftover = set.leftoverCount();
    for (const KeepLine& line : lines) {
        const std::wstring path = set.path(line.name);
        if (!line.notIntact.empty()) {
            ++record_.damaged;
            warn(path + L" is not intact, so it is not counted and not removed: " + line.notIntact);
            continue;
        }
        if (line.keep) {
            ++record_.intact;
            if (listing)
                say(line.name + L"  kept (" + joinedTexts(line.why) + L")");
            continue;
        }
        if (request_.dryRun) {
            ++record_.intact;  // still there: a dry run removes nothing
            say(line.name + L"  would be removed (dry run)");
            continue;
        }
        const Removal removal = set.remove(line.name);
        if (removal.removed) {
            say(listing ? line.name + L"  removed" : prefix_ + L"removed " + path);
            logLine(L"removed", path);
            continue;
        }
        ++record_.intact;
        warn(L"cannot remove " + path + L": " + removal.firstReason);
        for (const std::wstring& stay : removal.stays)
            warn(L"left in place: " + stay);
    }
    record_.kept = record_.intact;
    if (set.othersFinished())
        say(prefix_ + L"left alone " + std::to_wstring(set.othersFinished()) +
            (set.othersFinished() == 1 ? L" backup of another database in " : L" backups of other databases in ") +
            outDir_);
}

// --keep-leftovers: after a good run, failed and half-removed folders of the database older
// than so many days go, only as far as their lists name what a run wrote.
void Run::removeLeftovers()
{
    BackupSet set(outDir_, databasePath());
    DWORD error = 0;
    if (!set.scan(&error))
        return;
    std::vector<std::wstring> problems;
    for (const std::wstring& path : set.removeLeftovers(request_.keepLeftoversDays, localNow(), &problems)) {
        say(prefix_ + L"removed the leftover " + path);
        logLine(L"removed", path + L" (a leftover)");
    }
    for (const std::wstring& problem : problems)
        warn(problem);
}

// prune: the keeping rules without a backup, one line for each backup of the database.
void Run::pruneBackups()
{
    if (request_.rules.any())
        applyKeepingRules();
    if (request_.keepLeftoversDays && !request_.dryRun)
        removeLeftovers();
}

// The folder of a failed run never counts among the backups kept: empty, it goes; else it
// is renamed out of the dated form and stays for a look.
void Run::keepFailedFolder()
{
    // What the failed run wrote is listed, so that removing the leftover later takes only that.
    Manifest written;
    written.command = masked(commandLine_);
    written.started = localTime(record_.started);
    written.database = databasePath();
    std::wstring problem;
    DWORD error = 0;
    listFiles(folder_, &written.files, &problem);
    if (!written.files.empty())
        writeManifest(folder_, written, &error, kFailedListName);
    if (RemoveDirectoryW(folder_.c_str())) {
        say(prefix_ + L"removed the failed backup's empty folder " + folder_);
        logLine(L"removed", folder_ + L" (empty, the backup failed)");
        record_.folder.clear();
        return;
    }
    const std::wstring failed = folder_ + L"-failed";
    if (MoveFileW(folder_.c_str(), failed.c_str())) {
        record_.folder = failed;
        say(prefix_ + L"the failed backup's folder is kept as " + failed);
        logLine(L"folder", folder_ + L" renamed " + failed + L" (the backup failed)");
    } else {
        warn(L"cannot rename the failed backup's folder " + folder_ + L": " + systemReason(GetLastError()) +
             L"; it has no manifest and is never counted as a backup");
    }
}

// check: every dated, failed and left-over folder of the directory, one line each, grouped
// by database; the folders that are not well are printed even under --quiet.
void Run::checkBackups()
{
    const std::wstring outDir = trimBlanks(request_.values[L"out"]);
    const DWORD attributes = GetFileAttributesW(outDir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        fail(kExitFailed,
             L"cannot read the backup directory " + outDir + L": " +
                 systemReason(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY));
        return;
    }
    const bool running = FolderLock::heldByAnother(outDir);
    int finished = 0, incomplete = 0, damaged = 0, unreadable = 0, failed = 0, leftover = 0;
    std::wstring database = L"\n";  // none yet
    const std::vector<CheckRow> rows = checkBackupSet(outDir);
    for (const CheckRow& row : rows) {
        const bool sameGroup = database == row.check.database || sameDatabase(database, row.check.database);
        if (!sameGroup) {
            database = row.check.database;
            say(database.empty() ? L"(no whole manifest names a database)" : database);
        }
        wchar_t state[16];
        wsprintfW(state, L"%-10s", stateName(row.check.state));
        std::wstring text = L"  " + row.name + L"  " + state + L"  " + row.check.detail;
        const BackupState s = row.check.state;
        if (s == BackupState::incomplete && running)
            text += L" (a run holds the directory now)";
        if (s == BackupState::complete || s == BackupState::verified)
            say(text);
        else
            printOut(text);
        (s == BackupState::damaged      ? damaged
         : s == BackupState::incomplete ? incomplete
         : s == BackupState::unreadable ? unreadable
         : s == BackupState::failed     ? failed
         : s == BackupState::leftover   ? leftover
                                        : finished)++;
    }
    leftover += checkRecoveryLeftovers(rows);
    std::wstring counts = std::to_wstring(finished) + L" finished, " + std::to_wstring(incomplete) +
                          L" incomplete, " + std::to_wstring(damaged) + L" damaged";
    if (unreadable)
        counts += L", " + std::to_wstring(unreadable) + L" unreadable";
    if (failed || leftover)
        counts += L", " + std::to_wstring(failed) + L" failed, " + std::to_wstring(leftover) + L" left over";
    counts += L" in " + outDir;
    logLine(L"checked", counts);
    record_.haveSet = true;
    record_.intact = static_cast<unsigned>(finished);
    record_.damaged = static_cast<unsigned>(damaged);
    record_.leftover = static_cast<unsigned>(failed + leftover);  // a folder still being written is none
    // The count belongs to the report on standard output; the verdict goes to standard error.
    if (damaged || incomplete || unreadable || !finished)
        printOut(prefix_ + counts);
    else
        say(prefix_ + counts);
    if (damaged)
        fail(kExitFailed,
             std::to_wstring(damaged) + L" damaged: a listed file missing, of another size or changed");
    else if (!finished && !unreadable)
        fail(kExitFailed, L"no finished backup in " + outDir);
    else if (unreadable)
        fail(kExitUnchecked, std::to_wstring(unreadable) + L" could not be read whole, so not every backup was "
                                                           L"checked: another program holds a file");
    else if (incomplete)
        fail(kExitIncomplete, std::to_wstring(incomplete) + L" not a finished backup: no whole manifest");
}

// ---- Putting a backup back ----

// recover and drill: the backup chosen, the recovery (recovery.h: checked, written beside,
// read back, renamed into place, or rolled back), then VALIDATEDB on the database put back;
// a drill then removes what it wrote. QANTREL.DLL and the password are needed only to validate.
int Run::putBackupBack()
{
    const bool drill = std::wstring(command_.name) == L"drill";
    record_.command = command_.name;
    record_.drill = drill;
    const std::wstring problem = recoveryUsageProblem();
    if (!problem.empty())
        return usageError(problem);
    const bool validating = drill || !request_.noValidate;
    const bool passwordTaken = !validating || takePassword();
    beginRun();
    if (validating && (!passwordTaken || !prepareTexts() || !loadQantrel()))
        return finish();
    if (validating)
        chooseLogForTheDll();
    RecoveryRequest recovery;
    RecoveryOutcome outcome;
    if (!chooseBackup(&recovery) || !runRecovery(recovery, &outcome))
        return finish();
    if (validating)
        validateRecovered(outcome);
    else {
        const std::wstring database = joinPath(outcome.databaseFolder, outcome.databaseName);
        say(prefix_ + database + L" was not validated (--no-validate)");
        logLine(L"not validated", database + L" (--no-validate)");
    }
    if (drill)
        removeDrill(outcome);
    return finish();
}

// What the command line leaves open, in one message: which backup, and the validation's user.
std::wstring Run::recoveryUsageProblem()
{
    if (std::wstring(command_.name) == L"drill")
        return std::wstring();  // its options are all required or optional alike
    const bool from = request_.values.count(L"from") != 0, out = request_.values.count(L"out") != 0;
    const bool database = request_.values.count(L"db-dir") || request_.values.count(L"db-file");
    if (from && out)
        return L"--from and --out exclude each other: --from names the backup itself";
    if (!from && !out)
        return L"missing --from FOLDER, or --out DIR with --db-dir and --db-file or --latest";
    if (from && (database || request_.latest))
        return L"--db-dir, --db-file and --latest choose a backup in --out; --from names it itself";
    if (out && request_.latest && database)
        return L"--latest and --db-dir/--db-file exclude each other";
    if (out && !request_.latest && !(request_.values.count(L"db-dir") && request_.values.count(L"db-file")))
        return L"--out needs --db-dir and --db-file (the database whose backup), or --latest";
    if (!request_.noValidate && !request_.values.count(L"user"))
        return L"missing --user for the validation (or give --no-validate)";
    return std::wstring();
}

// --from FOLDER as it is (checked by the recovery); else the newest intact backup in --out,
// the newer ones that are not intact named.
bool Run::chooseBackup(RecoveryRequest* recovery)
{
    const bool drill = record_.drill;
    if (request_.values.count(L"from")) {
        recovery->source = request_.values[L"from"];
        if (readManifest(recovery->source, &recovery->manifest) != ManifestRead::whole) {
            const FolderCheck check = checkFolder(recovery->source);
            fail(kExitFailed, L"the backup " + recovery->source + L" is " + stateName(check.state) + L": " +
                                  check.detail + L"; nothing was written");
            return false;
        }
    } else {
        const std::wstring database = request_.latest ? L""
                                                      : joinPath(trimBlanks(request_.values[L"db-dir"]),
                                                                 request_.values[L"db-file"]);
        const BackupChoice choice = newestIntactBackup(request_.values[L"out"], database);
        for (const std::wstring& passed : choice.passedOver)
            warn(L"passed over " + passed);
        if (choice.folder.empty()) {
            fail(kExitFailed, choice.problem + L"; nothing was written");
            return false;
        }
        recovery->source = choice.folder;
        recovery->manifest = choice.manifest;
        recovery->checked = true;
    }
    recovery->to = request_.values[L"to"];
    recovery->logTo = request_.values[L"log-to"];
    recovery->replace = request_.replace;
    recovery->drill = drill;
    if (drill) {
        recovery->to = request_.values[L"scratch"];
        if (trimBlanks(recovery->to).empty()) {
            wchar_t temp[MAX_PATH] = L"";
            GetTempPathW(MAX_PATH, temp);
            SYSTEMTIME now;
            GetLocalTime(&now);
            for (int sequence = 1;
                 recovery->to.empty() || GetFileAttributesW(recovery->to.c_str()) != INVALID_FILE_ATTRIBUTES;
                 ++sequence)
                recovery->to = joinPath(temp, L"qantrel-drill-" + datedName(now, sequence));
        }
        recovery->logTo = recovery->to;
    }
    record_.folder = recovery->source;
    const size_t parent = recovery->source.find_last_of(L"\\/");
    record_.backupDirectory = request_.values.count(L"out")  ? request_.values[L"out"]
                              : parent == std::wstring::npos ? L""
                                                             : recovery->source.substr(0, parent);
    record_.database = recovery->manifest.database;
    if (drill) {
        // The drill's own series: which backup it put back, and how old that backup was.
        record_.haveDrill = true;
        record_.drillFolder = recovery->source;
        const unsigned long long ended = parseLocalTime(toUtf8(recovery->manifest.ended)), now = nowMs();
        record_.drillBackupAgeSeconds = ended && ended < now ? (now - ended) / 1000 : 0;
    }
    const unsigned long long bytes = listedBytes(recovery->manifest);
    const std::wstring what = recovery->source + L" (the backup of " + recovery->manifest.database + L" ended " +
                              recovery->manifest.ended + L", " + std::to_wstring(recovery->manifest.files.size()) +
                              L" files, " + sizeText(bytes) + L")";
    say(prefix_ + (drill ? L"drilling with " : L"putting back ") + what);
    logLine(L"backup", what);
    return true;
}

// The recovery itself; a stop from the console meanwhile waits for its roll-back.
bool Run::runRecovery(const RecoveryRequest& recovery, RecoveryOutcome* outcome)
{
    std::wstring databaseFolder, databaseName, logFolder, problem;
    if (recoveryTargets(recovery, &databaseFolder, &databaseName, &logFolder, &problem) &&
        (record_.drill || !request_.noValidate)) {
        bool lossy = false, lossyName = false;
        narrow(databaseFolder, CP_ACP, &lossy);
        narrow(databaseName, CP_ACP, &lossyName);
        if (lossy || lossyName) {
            fail(kExitUsage, joinPath(databaseFolder, databaseName) + L" holds a character that code page " +
                                 std::to_wstring(GetACP()) +
                                 L" cannot carry to QANTREL.DLL for the validation; "
                                 L"nothing was written");
            return false;
        }
    }
    RecoveryStop stop;
    ProgressLine progress(L"recovering");
    RecoveryReport report;
    report.say = [this](const std::wstring& text) { say(prefix_ + text); };
    report.log = [this](const std::wstring& kind, const std::wstring& text) { logLine(kind, text); };
    report.warn = [this](const std::wstring& text) { warn(text); };
    if (!request_.quiet)
        report.progress = [&progress](unsigned long long done, unsigned long long total) {
            progress.update(done, total);
        };
    EnterCriticalSection(&outcome_);
    recoveryStop_ = &stop;
    LeaveCriticalSection(&outcome_);
    *outcome = recoverBackup(recovery, stop, report);
    progress.end();
    // A stop that came meanwhile holds the section until the process ends: nothing more is done.
    EnterCriticalSection(&outcome_);
    recoveryStop_ = nullptr;
    LeaveCriticalSection(&outcome_);
    // The size a history and a monitor read is that of files put back: none after a refusal.
    record_.backupBytes = outcome->end == RecoveryOutcome::inPlace ? outcome->bytes : 0;
    if (outcome->end != RecoveryOutcome::inPlace) {
        fail(outcome->exitCode, outcome->reason);
        return false;
    }
    std::wstring placed;
    for (const PlacedFile& file : outcome->placed)
        placed += (placed.empty() ? L"" : L", ") + file.target;
    say(prefix_ + L"put back " + placed + L" (" + sizeText(outcome->bytes) +
        L", each read back and compared with its SHA-256)");
    if (!outcome->asideFolders.empty()) {
        std::wstring folders;
        for (const std::wstring& aside : outcome->asideFolders)
            folders += (folders.empty() ? L"" : L", ") + aside;
        warn(L"what was in the way is kept in " + folders + L"; " + outcome->undo);
    }
    return true;
}

// VALIDATEDB on the database where it was put, with the run's user, password and engine. One
// that is not valid stays where it is: the run says so and ends with the validation's outcome.
bool Run::validateRecovered(const RecoveryOutcome& outcome)
{
    const std::wstring database = joinPath(outcome.databaseFolder, outcome.databaseName);
    say(prefix_ + L"validating " + database);
    std::vector<std::string> texts = { narrow(outcome.databaseFolder, CP_ACP), narrow(outcome.databaseName, CP_ACP),
                                       texts_[2], texts_[3], texts_[4] };
    record_.verified = call("VALIDATEDB", proc_, texts);
    wipe(texts);
    if (record_.verified)
        say(prefix_ + L"the database put back is valid");
    if (record_.verified || record_.drill)
        return record_.verified;
    // The reason reaches the summary, the metrics and the Event Log: what to undo goes with it.
    const std::wstring stays = L"the files put back stay in place although " + database + L" is not valid" +
                               (outcome.asideFolders.empty() ? L"" : L"; " + outcome.undo);
    warn(stays);
    reason_ += L"; " + stays;
    return false;
}

// A drill's scratch files go, whatever the validation said; only what the drill wrote.
void Run::removeDrill(const RecoveryOutcome& outcome)
{
    const std::vector<std::wstring> stays = removeRecovered(outcome);
    for (const std::wstring& stay : stays)
        warn(L"left after the drill: " + stay);
    const std::wstring where = outcome.databaseFolder;
    if (stays.empty()) {
        say(prefix_ +
            (outcome.madeFolders.empty() ? L"removed the drill's files from " : L"removed the drill's folder ") +
            where);
        logLine(L"removed", where + L" (the drill's files)");
    }
}

// A recovery killed halfway leaves its temporary copies beside the databases the backups name:
// check names them, as the next recovery there does.
int Run::checkRecoveryLeftovers(const std::vector<CheckRow>& rows)
{
    std::vector<std::wstring> folders;
    for (const CheckRow& row : rows) {
        const std::wstring database = trimBlanks(row.check.database);
        const size_t slash = database.find_last_of(L"\\/");
        if (slash == std::wstring::npos)
            continue;
        const std::wstring folder = database.substr(0, slash);
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const std::wstring& f) { return samePath(f, folder); }))
            folders.push_back(folder);
    }
    int count = 0;
    for (const std::wstring& folder : folders)
        for (const std::wstring& path : recoveryTemporariesIn(folder)) {
            printOut(L"  " + path +
                     L"  left over   a partial copy of a recovery that was stopped, not a database "
                     L"file: it may go");
            ++count;
        }
    return count;
}

// ---- Saying it ----

void Run::say(const std::wstring& text)
{
    if (!request_.quiet)
        printOut(masked(text));
}

void Run::warn(const std::wstring& text)
{
    warnings_.push_back(masked(text));
    printErr(prefix_ + L"warning: " + warnings_.back());
    logLine(L"warning", text);
}

// What qantrel.exe writes never holds the run's password, wherever the command line put it
// (an engine line "-gk PASSWORD", a path).
std::wstring Run::masked(const std::wstring& text) const { return maskPassword(text, password_.wide); }

void Run::logRunLine()
{
    if (runLogged_)
        return;
    runLogged_ = true;
    logLine(L"run", commandLine_);
}

// A line of qantrel.exe's own in the run's log; the first that cannot be written says so
// once, and the reason of the run still reaches standard error.
void Run::logLine(const std::wstring& kind, const std::wstring& text)
{
    logRunLine();
    if (!log_.on() || logWarned_ || log_.write(kind, masked(text)))
        return;
    logWarned_ = true;
    const std::wstring why = log_.error() == ERROR_FILENAME_EXCED_RANGE
                                 ? L"its path of " + std::to_wstring(log_.path().size()) +
                                       L" characters is too long even in the \\\\?\\ form (at most 32,767)"
                                 : systemReason(log_.error());
    warnings_.push_back(L"the log " + log_.path() + L" was not written: " + why);
    printErr(prefix_ + L"warning: " + warnings_.back());
}

// A log the DLL could not open holds none of its lines, and the messages and the tools
// library's reason are then missing from the screen too: said once, with the likely cause.
void Run::checkTheDllLogged(const LogFollower& follower)
{
    if (privateLog_ || dllLog_.empty() || follower.heardTheDll() || dllLogWarned_)
        return;
    dllLogWarned_ = true;
    const size_t length = log_.path().size();
    warn(L"QANTREL.DLL wrote no line to the log " + log_.path() +
         (length >= MAX_PATH
              ? L": its path of " + std::to_wstring(length) + L" characters is longer than this QANTREL.DLL takes"
              : L": another program held it, or QANTREL.DLL could not open it"));
}

// The run failed: the reason on standard error, and in the log when qantrel.exe decided it
// (the DLL logs its own).
int Run::fail(ExitCode code, const std::wstring& reason, bool ownFailure)
{
    exit_ = code;
    reason_ = masked(reason);
    printErr(prefix_ + reason_);
    if (ownFailure)
        logLine(code == kExitUsage ? L"usage" : L"failed", reason);
    return code;
}

int Run::usageError(const std::wstring& message)
{
    // The password too, where it is at hand without a person or a pipe, to mask the run line.
    if (needsPassword(command_) && (!request_.passwordFile.empty() || hasEnvironment(L"QANTREL_PASSWORD")))
        password_ = readPassword(request_.passwordFile, false);
    fail(kExitUsage, message);
    printErr(L"Try 'qantrel " + (command_.name[0] ? std::wstring(command_.name) + L" " : L"") + L"--help'.");
    return finish();
}

int Run::finish()
{
    EnterCriticalSection(&outcome_);
    recordOutcome();
    LeaveCriticalSection(&outcome_);
    return exit_;
}

// The summary, then the exit line; a summary that cannot be replaced is said first, and the
// exit code then says that the outcome is not recorded. Once only, by whichever comes first.
void Run::recordOutcome()
{
    if (outcomeRecorded_)
        return;
    outcomeRecorded_ = true;
    start_.stop();
    record_.exitCode = exit_;
    record_.hasCode = hasCode_;
    record_.code = code_;
    record_.reason = reason_;
    record_.warnings = warnings_;
    // The backup set the run worked on: its history and room are there.
    const std::wstring name = command_.name;
    if (record_.backupDirectory.empty())
        record_.backupDirectory = isBackup(command_) ? backupDirectory()
                                  : isCheck(command_) || name == L"recover" || name == L"drill"
                                      ? request_.values[L"out"]
                                      : L"";
    completeRecord(request_, record_);
    if (!request_.summaryFile.empty()) {
        DWORD error = 0;
        if (!writeSummary(request_.summaryFile, record_, &error)) {
            const std::wstring text = L"the summary " + request_.summaryFile + L" could not be replaced: " +
                                      systemReason(error) + L"; the run's outcome (exit " + std::to_wstring(exit_) +
                                      L") is not recorded there";
            printErr(prefix_ + text);
            logLine(L"failed", text);
            exit_ = kExitNotRecorded;
            record_.exitCode = exit_;
            record_.reason = reason_ = text;      // for the metrics file and the Event Log
            carryOverRecords(request_, record_);  // no longer a success: nothing carried over from it
        }
    }
    for (const std::wstring& problem : tellMonitors(request_, record_))
        warn(problem);
    logLine(L"exit", std::to_wstring(exit_));
}

BOOL Run::interrupted(DWORD event)
{
    const wchar_t* what = event == CTRL_C_EVENT        ? L"Ctrl+C"
                          : event == CTRL_BREAK_EVENT  ? L"Ctrl+Break"
                          : event == CTRL_CLOSE_EVENT  ? L"the console closed"
                          : event == CTRL_LOGOFF_EVENT ? L"logoff"
                                                       : L"shutdown";
    EnterCriticalSection(&outcome_);
    if (outcomeRecorded_) {
        LeaveCriticalSection(&outcome_);
        return TRUE;  // the run is ending on its own, its outcome recorded
    }
    std::wstring text = what;
    if (manifestWritten_)
        text += L"; the backup " + folder_ +
                L" is finished (its manifest written): only the removal of old "
                L"backups was stopped";
    else if (!folder_.empty())
        text += L"; " + folder_ + L" has no manifest and is never counted as a backup";
    if (recoveryStop_)
        text += L"; " + recoveryStop_->requestAndWait(30000);  // rolled back before the process ends
    logLine(L"interrupted", text);
    fail(kExitInterrupted, L"interrupted (" + text + L")", false);
    recordOutcome();
    // Still holding the section: the main thread never records a second outcome.
    ExitProcess(exit_);
    return TRUE;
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

Run* g_run = nullptr;

BOOL WINAPI onConsoleStop(DWORD event) { return g_run ? g_run->interrupted(event) : FALSE; }

}  // namespace

int runCommand(const Request& request, const std::vector<std::wstring>& args, const std::wstring* usageError)
{
    Run run(request, args);
    g_run = &run;
    SetConsoleCtrlHandler(onConsoleStop, TRUE);
    const int code = usageError ? run.usageError(*usageError) : run.execute();
    SetConsoleCtrlHandler(onConsoleStop, FALSE);
    g_run = nullptr;
    return code;
}
