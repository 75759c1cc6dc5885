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
#include "console.h"
#include "dllcalls.h"
#include "folderlock.h"
#include "manifest.h"
#include "monitoring.h"
#include "outcome.h"
#include "password.h"
#include "progress.h"
#include "recovery.h"
#include "runlog.h"
#include "runrecord.h"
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
    bool makeBackupFolder();
    void chooseLogForTheDll();
    // ---- The calls ----
    bool call(const char* exportName, FARPROC proc, const std::vector<std::string>& texts);
    void callVersion();
    void verifyCopy();
    // ---- The backup set after the call ----
    bool writeBackupManifest();
    void pruneOldBackups();
    void keepFailedFolder();
    void checkBackups();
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
    Summary summary_;
    CRITICAL_SECTION outcome_;  // the main thread's end and a stop from outside, one after the other
    bool outcomeRecorded_ = false;
    ExitCode exit_ = kExitSuccess;
    DWORD code_ = 0;
    bool hasCode_ = false;
    std::wstring reason_;
    std::vector<std::wstring> warnings_;  // for the Event Log
    RecoveryStop* recoveryStop_ = nullptr;  // while recover or drill runs
    RunRecord record_;                      // what a recovery or drill learnt, for the records
};

Run::Run(const Request& request, const std::vector<std::wstring>& args)
    : request_(request), command_(*request.command),
      prefix_(command_.name[0] ? L"qantrel " + std::wstring(command_.name) + L": " : L"qantrel: "),
      log_(!request.logFile.empty() ? request.logFile : environment(L"QANTREL_LOG"))
{
    InitializeCriticalSection(&outcome_);
    GetLocalTime(&summary_.started);
    summary_.command = command_.name;
    commandLine_ = commandLineForLog(args, command_);
    logLine(L"run", commandLine_);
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

int Run::execute()
{
    if (isRecovery(command_))
        return putBackupBack();
    if (!checkUnattended() || !takePassword() || !prepareTexts())
        return finish();
    if (isCheck(command_)) {
        checkBackups();
        return finish();
    }
    if (!loadQantrel())
        return finish();
    chooseLogForTheDll();
    if (isVersion(command_)) {
        callVersion();
        return finish();
    }
    if (isBackup(command_) && request_.dated && (!lockBackupDirectory() || !makeBackupFolder()))
        return finish();
    if (call(command_.exportName, proc_, texts_) && isBackup(command_) && request_.verify)
        verifyCopy();
    // The manifest last: until it is whole, the folder is no backup, whatever happens.
    if (exit_ == kExitSuccess && !folder_.empty())
        writeBackupManifest();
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
    const std::wstring out = request_.values[L"out"];
    return trimBlanks(out).empty() ? joinPath(trimBlanks(request_.values[L"db-dir"]), L"BACKUP") : out;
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
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      error == ERROR_ACCESS_DENIED;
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
    std::vector<std::string> texts = { narrow(folder, CP_ACP), texts_[1], texts_[2], texts_[3], texts_[5] };
    if (call("VALIDATEDB", validate_, texts))
        say(prefix_ + L"the copy is valid");
    wipe(texts);
}

// ---- The backup set after the call ----

// The backup is finished: every file in its folder listed with its size, SHA-256 and
// identity, in a manifest put in place whole.
bool Run::writeBackupManifest()
{
    Manifest manifest;
    manifest.command = commandLine_;
    manifest.started = localTime(summary_.started);
    SYSTEMTIME now;
    GetLocalTime(&now);
    manifest.ended = localTime(now);
    manifest.database = joinPath(trimBlanks(request_.values[L"db-dir"]), request_.values[L"db-file"]);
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
    const std::wstring listed = std::to_wstring(manifest.files.size()) + L" files listed in " + kManifestName;
    say(prefix_ + L"finished " + folder_ + L" (" + listed + L")");
    logLine(L"manifest", folder_ + L": " + listed);
    return true;
}

// --keep N: after a good run, the finished backups beyond the newest N go, each only as far
// as its manifest lists what its run made; what stays is named, and the run still succeeds.
void Run::pruneOldBackups()
{
    const std::wstring made = folder_.substr(folder_.find_last_of(L"\\/") + 1);
    for (const std::wstring& name : foldersToRemove(finishedBackupNames(outDir_), request_.keep, made)) {
        const std::wstring path = joinPath(outDir_, name);
        Manifest manifest;
        std::string text;
        if (readManifest(path, &manifest, &text) != ManifestRead::whole)
            continue;  // changed since it was counted: no longer a backup to remove
        const Removal removal = removeBackup(path, manifest, text);
        if (removal.removed) {
            say(prefix_ + L"removed " + path);
            logLine(L"removed", path);
            continue;
        }
        warn(L"cannot remove " + path + L": " + removal.firstReason);
        for (const std::wstring& stay : removal.stays)
            warn(L"left in place: " + stay);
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
        warn(L"cannot rename the failed backup's folder " + folder_ + L": " + systemReason(GetLastError()) +
             L"; it has no manifest and is never counted as a backup");
    }
}

// check: every dated folder of the directory, one line each; the folders that are not well
// are printed even under --quiet.
void Run::checkBackups()
{
    const std::wstring outDir = request_.values[L"out"];
    const DWORD attributes = GetFileAttributesW(outDir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        fail(kExitFailed,
             L"cannot read the backup directory " + outDir + L": " +
                 systemReason(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY));
        return;
    }
    std::vector<std::wstring> names = datedFolders(outDir);
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        DatedKey ka, kb;
        parseDatedName(a, &ka);
        parseDatedName(b, &kb);
        return ka < kb;
    });
    const bool running = FolderLock::heldByAnother(outDir);
    int finished = 0, incomplete = 0, damaged = 0;
    for (const std::wstring& name : names) {
        const FolderCheck folder = checkFolder(joinPath(outDir, name));
        wchar_t state[16];
        wsprintfW(state, L"%-10s", stateName(folder.state));
        std::wstring text = name + L"  " + state + L"  " + folder.detail;
        if (folder.state == BackupState::incomplete && running)
            text += L" (a run holds the directory now)";
        if (folder.state == BackupState::damaged || folder.state == BackupState::incomplete)
            printOut(text);
        else
            say(text);
        if (folder.state == BackupState::damaged)
            ++damaged;
        else if (folder.state == BackupState::incomplete)
            ++incomplete;
        else
            ++finished;
    }
    const std::wstring counts = std::to_wstring(finished) + L" finished, " + std::to_wstring(incomplete) +
                                L" incomplete, " + std::to_wstring(damaged) + L" damaged in " + outDir;
    logLine(L"checked", counts);
    // The count belongs to the report on standard output; the verdict goes to standard error.
    if (damaged || incomplete || !finished)
        printOut(prefix_ + counts);
    else
        say(prefix_ + counts);
    if (damaged)
        fail(kExitFailed,
             std::to_wstring(damaged) + L" damaged: a listed file missing, of another size or changed");
    else if (!finished)
        fail(kExitFailed, L"no finished backup in " + outDir);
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
    if (validating && (!takePassword() || !prepareTexts() || !loadQantrel()))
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
    summary_.folder = record_.folder = recovery->source;
    const size_t parent = recovery->source.find_last_of(L"\\/");
    record_.backupDirectory = request_.values.count(L"out")  ? request_.values[L"out"]
                              : parent == std::wstring::npos ? L""
                                                             : recovery->source.substr(0, parent);
    record_.database = recovery->manifest.database;
    unsigned long long bytes = 0;
    for (const ListedFile& file : recovery->manifest.files)
        bytes += file.size;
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
    record_.backupBytes = outcome->bytes;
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

// ---- Saying it ----

void Run::say(const std::wstring& text)
{
    if (!request_.quiet)
        printOut(text);
}

void Run::warn(const std::wstring& text)
{
    printErr(prefix_ + L"warning: " + text);
    warnings_.push_back(text);
    logLine(L"warning", text);
}

// A line of qantrel.exe's own in the run's log; the first that cannot be written says so
// once, and the reason of the run still reaches standard error.
void Run::logLine(const std::wstring& kind, const std::wstring& text)
{
    if (!log_.on() || logWarned_ || log_.write(kind, text))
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
    if (!request_.summaryFile.empty()) {
        GetLocalTime(&summary_.ended);
        summary_.exitCode = exit_;
        summary_.hasCode = hasCode_;
        summary_.code = code_;
        summary_.reason = reason_;
        summary_.lastSuccess = lastSuccessIn(request_.summaryFile);
        DWORD error = 0;
        if (!writeSummary(request_.summaryFile, summary_, &error)) {
            const std::wstring text = L"the summary " + request_.summaryFile + L" could not be replaced: " +
                                      systemReason(error) + L"; the run's outcome (exit " + std::to_wstring(exit_) +
                                      L") is not recorded there";
            printErr(prefix_ + text);
            logLine(L"failed", text);
            exit_ = kExitNotRecorded;
            reason_ = text;  // for the metrics file and the Event Log
        }
    }
    for (const std::wstring& problem :
         tellMonitors(request_, { summary_.started, exit_, hasCode_, code_, reason_, summary_.folder,
                                  isBackup(command_) ? backupDirectory() : L"", warnings_ }))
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
    if (!folder_.empty())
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
