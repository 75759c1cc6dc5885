// Putting a dated backup back: the backup chosen and checked against its manifest, the
// target checked, then every file written beside its final name, read back, and renamed
// into place; any failure or stop before the end leaves the target as it was.
//
// The order, and what stops it before anything is written:
//   1. every listed file of the backup has its size and SHA-256 (else refused, exit 1);
//   2. the volumes written to have room for the listed sizes (else exit 12);
//   3. no file at the target is held open by another program (else exit 13);
//   4. no file is in the way at the target (else exit 14), unless `replace`: then each is
//      moved aside, on its own volume, into qantrel-aside-YYYY-MM-DD_HHMMSS beside it.
// Then each file is copied to NAME.qantrel-recover-PID.tmp in its target folder, flushed,
// read back and compared with the listed SHA-256; then all are renamed into place. A failure
// or a stop from then on removes the temporaries and the files already renamed, and puts
// back what was moved aside. A run that was killed leaves its temporaries: the next one
// names them (isRecoveryTemporary).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "manifest.h"
#include "outcome.h"

// Paths compared as Windows compares them: case-insensitive, '/' as '\', a trailing '\'
// ignored.
bool samePath(const std::wstring& a, const std::wstring& b);

// The newest intact backup in `outDir` whose manifest names `database`; with `database`
// empty, the newest of any, when every backup in `outDir` is of one database. Newer backups
// of the database that are not intact (damaged, unreadable, incomplete) are passed over and
// named with why. An empty folder with `problem` when there is none.
struct BackupChoice {
    std::wstring folder;
    Manifest manifest;
    std::vector<std::wstring> passedOver;  // "2027-01-02_020000: damaged (demo.db changed ...)"
    std::wstring problem;
};
BackupChoice newestIntactBackup(const std::wstring& outDir, const std::wstring& database);

// A name a recovery writes before its rename into place: "demo.db.qantrel-recover-812.tmp".
// A file of such a name is a leftover of a recovery that was killed: never a database.
bool isRecoveryTemporary(const std::wstring& name);
std::vector<std::wstring> recoveryTemporariesIn(const std::wstring& folder);  // full paths

// A stop asked from another thread (the console's handler) while the recovery writes: the
// recovery rolls back at its next step, then settles. Before it writes, a stop needs no
// waiting: nothing was written.
class RecoveryStop {
public:
    RecoveryStop();
    ~RecoveryStop();
    RecoveryStop(const RecoveryStop&) = delete;
    RecoveryStop& operator=(const RecoveryStop&) = delete;
    // From the handler: asks for the stop and waits up to `waitMs` for the recovery to settle;
    // what the target holds then, in words.
    std::wstring requestAndWait(DWORD waitMs);
    bool requested() const { return requested_ != 0; }
    // From the recovery: false when a stop came first (then nothing is written).
    bool beginWriting();
    void settle(const std::wstring& state);  // the recovery touches nothing more

private:
    CRITICAL_SECTION lock_;
    HANDLE settled_;
    volatile LONG requested_ = 0;
    enum { kBefore, kWriting, kSettled } phase_ = kBefore;
    std::wstring state_;
};

struct RecoveryRequest {
    std::wstring source;  // the backup's folder
    Manifest manifest;
    std::wstring to;     // the database's folder; empty: the folder the manifest's database= names
    std::wstring logTo;  // the other files' folder (the transaction log); empty: beside the database
    bool replace = false;
    bool checked = false;  // every listed file was compared with the manifest just now
    bool drill = false;    // into a scratch folder, removed afterwards
};

// How the recovery tells what it does; any may be empty.
struct RecoveryReport {
    std::function<void(const std::wstring& text)> say;                            // the console
    std::function<void(const std::wstring& kind, const std::wstring& text)> log;  // the run's log
    std::function<void(const std::wstring& text)> warn;
    std::function<void(unsigned long long done, unsigned long long total)> progress;
};

struct PlacedFile {
    std::wstring listed;  // the name in the backup
    std::wstring target;  // where it was put
    bool isDatabase = false;
    FileIdentity identity;  // of the file put there
};

struct RecoveryOutcome {
    enum End { inPlace, refused, failed, stopped } end = refused;
    ExitCode exitCode = kExitFailed;
    std::wstring reason;
    std::wstring databaseFolder, databaseName;  // where the database goes
    std::vector<PlacedFile> placed;             // after `inPlace`: every file, in place
    std::vector<std::wstring> asideFolders;     // after `inPlace`: what was in the way, kept there
    std::vector<std::wstring> madeFolders;      // target folders the recovery made, outermost first
    std::wstring undo;                          // how to undo the moving aside; empty: nothing moved
    unsigned long long bytes = 0;               // every listed file
};

// The target's folders, as the request and the manifest name them, without writing anything;
// false with *problem when the manifest does not say enough.
bool recoveryTargets(const RecoveryRequest& request, std::wstring* databaseFolder, std::wstring* databaseName,
                     std::wstring* logFolder, std::wstring* problem);

// Runs the recovery to its end or to its first failure. `stop` is settled on every path.
RecoveryOutcome recoverBackup(const RecoveryRequest& request, RecoveryStop& stop, const RecoveryReport& report);

// A drill's files go once it has validated them: each only while its name still opens the
// very file the recovery put there; then each folder the recovery made, once empty. What
// stays is named, one line each.
std::vector<std::wstring> removeRecovered(const RecoveryOutcome& outcome);
