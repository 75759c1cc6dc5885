/*
 * Turns the command line into a Request or a refusal, and writes the help and the log's form of
 * the command line. Two tables drive it: kCommands holds the commands with their own options,
 * kSharedOptions the options beside them. parseCommandLine finds the command, walks the arguments
 * once, and hands flags and values to takeShared or takeOption, which fill the Request; checkWhole
 * judges the combinations last. The first problem is the one reported, yet reading goes on so that
 * later options still reach the Request. commandLineForLog walks the arguments by the same rules
 * for values, so a change to the parser's rules belongs there too.
 */
#include "commands.h"

#include <windows.h>

#include <cstring>
#include <set>

#include "outcome.h"
#include "password.h"
#include "retention.h"
#include "text.h"

// Marks the password's place in a command's `texts`. needsPassword and textSlot recognise it by
// its address, not by its content, so a row must name this very array; a literal written in its
// place would not count as the slot.
const wchar_t kPasswordSlot[] = L"";

namespace {

// The options that several commands take in the same words. The last field makes an option
// required: checkWhole then refuses a command line without it, and the help shows it without
// brackets and adds "(required)".
const Option kDbDir = { L"db-dir", L"DIR", L"directory of the database file", true };
const Option kDbFile = { L"db-file", L"FILE", L"database file name", true };
const Option kUser = { L"user", L"NAME", L"user ID", true };
const Option kEngine = { L"engine", L"LINE", L"engine start line (default: the SQL Anywhere 5.0 engine)", false };

// One row for each command, listed by the general help in this order. `texts` gives the order of
// the command's texts with the password's place among them, and `options` the options of its own.
// Some helpers know a command by its name here (isCheck, isPrune, isRecovery, takerOf), others by
// its export name (isBackup, isVersion), so a renamed row needs the same change there.
const Command kCommands[] = {
    { L"backup",
      "BACKUPDB",
      L"back up a database",
      { L"db-dir", L"db-file", L"user", kPasswordSlot, L"out", L"engine" },
      { kDbDir, kDbFile, kUser, { L"out", L"DIR", L"backup directory (default DIR\\BACKUP)", false }, kEngine },
      false,
      true,
      L"With --dated, a folder is a backup once the run has written qantrel-manifest.txt in it,\n"
      L"last: every file it made, with size, SHA-256 and identity. --keep counts only such\n"
      L"folders and removes only the files their manifests list; a folder without one (a run\n"
      L"that failed or was stopped) is never counted nor removed. One run at a time: a run\n"
      L"holds OUT\\qantrel.lock and a second waits for it. 'qantrel check --out DIR' lists them." },
    { L"restore",
      "RESTOREDB",
      L"send the backup request under the name of a restore",
      { L"db-dir", L"db-file", L"user", kPasswordSlot, L"out", L"engine" },
      { kDbDir,
        kDbFile,
        kUser,
        { L"out", L"DIR", L"the request's output directory (default DIR\\BACKUP)", false },
        kEngine },
      false,
      true,
      L"RESTOREDB sends the tools library the same request as BACKUPDB (DBBackup), with flag bit 6\n"
      L"clear and the restore texts: the tools library backs the database up into --out.\n"
      L"Nothing is copied back into the database. Do not point --out at the backup you mean to\n"
      L"restore from: it may be overwritten. To put a dated backup back, use 'qantrel recover'." },
    { L"unload",
      "UNLOADDB",
      L"unload the data and write a reload script",
      { L"db-dir", L"db-file", L"user", kPasswordSlot, L"out", L"reload-file", L"engine" },
      { kDbDir,
        kDbFile,
        kUser,
        { L"out", L"DIR", L"output directory (default DIR\\UNLOAD)", false },
        { L"reload-file", L"FILE", L"reload script name (default RELOAD.SQL)", false },
        kEngine,
        { L"unload-option", L"N", L"unload option; only bit 0 is used (default 0)", false } },
      true,
      true,
      nullptr },
    { L"translog",
      "TRANSLOG",
      L"translate a transaction log into SQL",
      { L"log-dir", L"log-file", L"out", L"sql-file" },
      { { L"log-dir", L"DIR", L"directory of the log file", true },
        { L"log-file", L"FILE", L"log file name", true },
        { L"out", L"DIR", L"output directory (default LOGDIR\\UNLOAD)", false },
        { L"sql-file", L"FILE", L"SQL file name (default TDRELOAD.SQL)", false } },
      false,
      true,
      nullptr },
    { L"trunclog",
      "TRUNCLOG",
      L"truncate a database's transaction log",
      { L"db-dir", L"db-file", L"user", kPasswordSlot, L"engine" },
      { kDbDir, kDbFile, kUser, kEngine },
      false,
      false,
      nullptr },
    { L"create",
      "CREATEDB",
      L"create a database",
      { L"db-dir", L"db-file", L"log-dir", L"log-file", L"collation", L"engine" },
      { { L"db-dir", L"DIR", L"directory of the new database file", true },
        kDbFile,
        { L"log-dir", L"DIR", L"directory of the log (default: the log file name alone)", false },
        { L"log-file", L"FILE", L"log file name (default DBLOG.LOG)", false },
        { L"collation", L"LABEL", L"collation label (default 850)", false },
        kEngine },
      false,
      false,
      nullptr },
    { L"erase",
      "ERASEDB",
      L"erase a database",
      { L"db-dir", L"db-file" },
      { kDbDir, kDbFile },
      false,
      true,
      L"The tools library asks before it erases: --yes answers that it may, --no that it may not\n"
      L"(the call then fails and the database stays)." },
    { L"validate",
      "VALIDATEDB",
      L"validate a database",
      { L"db-dir", L"db-file", L"user", kPasswordSlot, L"engine" },
      { kDbDir, kDbFile, kUser, kEngine },
      false,
      false,
      nullptr },
    { L"version",
      "DBTVER",
      L"print the version of the database tools library",
      {},
      {},
      false,
      false,
      L"DBTVER opens no window; with --interactive it shows a box only when the tools library\n"
      L"or its DBToolsVersion cannot be found." },
    { L"check",
      "",
      L"check the dated backups in a backup directory against their manifests",
      {},
      { { L"out", L"DIR", L"the backup directory whose dated folders are checked", true } },
      false,
      false,
      L"One line for each dated folder, grouped by database: verified or complete (a finished backup\n"
      L"whose every listed file has its size and SHA-256), incomplete (no whole manifest: the run\n"
      L"failed, was stopped or is still running; never counted nor removed), damaged (a listed file\n"
      L"missing, of another size or SHA-256, or no copy of the database), unreadable (a listed file\n"
      L"cannot be read: another program holds it), failed (a NAME-failed folder, with what it\n"
      L"holds) or left over (a removal stopped halfway, or files it did not make). --quiet prints\n"
      L"only the problems. Exit 0: all intact; 1: one damaged, or none finished; 11: one\n"
      L"unreadable, none damaged; 10: one incomplete, the others intact." },
    { L"prune",
      "",
      L"apply the keeping rules to a database's dated backups, without a backup",
      {},
      { { L"out", L"DIR", L"the backup directory", true }, kDbDir, kDbFile },
      false,
      false,
      L"Counts and removes only the finished, intact backups of the database named by --db-dir and\n"
      L"--db-file; backups of other databases in DIR are left alone. One line for each: kept (and by\n"
      L"which rules) or removed. --dry-run removes nothing and prints the same decisions." },
    { L"report",
      "",
      L"write an HTML page of a backup directory: backups, last success and drill, charts",
      {},
      { { L"out", L"DIR", L"the backup directory the page is of", true },
        { L"html", L"FILE", L"the page to write (default DIR\\qantrel-report.html)", false } },
      false,
      false,
      L"One self-contained page (no script, nothing fetched): each database's backups with their\n"
      L"state, its last success and last drill with their age, and charts of size and duration\n"
      L"per run over the last 90 days from DIR\\qantrel-history.csv, failures marked. In Chinese\n"
      L"or English after the user's language." },
    { L"recover",
      "VALIDATEDB",
      L"put a dated backup back in place, then validate it",
      { L"db-dir", L"db-file", L"user", kPasswordSlot, L"engine" },
      { { L"from", L"DIR", L"the dated backup folder to put back", false },
        { L"out", L"DIR", L"the backup directory: its newest intact backup of the database is put back", false },
        { L"db-dir", L"DIR", L"with --out: the directory of the database whose backup is put back", false },
        { L"db-file", L"FILE", L"with --out: the database file name", false },
        { L"to", L"DIR", L"where the database goes (default: the folder its manifest's database= names)", false },
        { L"log-to", L"DIR", L"where the transaction log goes (default: beside the database)", false },
        { L"user", L"NAME", L"user ID for the validation (required unless --no-validate)", false },
        kEngine },
      false,
      false,
      L"One of: --from FOLDER; --out DIR --db-dir DIR --db-file FILE; --out DIR --latest.\n"
      L"In this order, and nothing is written until all pass: every file the manifest lists has\n"
      L"its size and SHA-256 (else exit 1, naming the file); the target volumes have room (exit 12);\n"
      L"no target file is held by a running engine or another program (exit 13); no file is in\n"
      L"the way (exit 14), unless --replace moves each aside into qantrel-aside-YYYY-MM-DD_HHMMSS\n"
      L"beside it, never deleting it. Then each file is written as NAME.qantrel-recover-PID.tmp,\n"
      L"flushed, read back and compared, and all are renamed into place. A failure or a stop\n"
      L"(Ctrl+C) before the end removes them and puts back what was moved aside. Then VALIDATEDB:\n"
      L"a database that is not valid stays in place, and the run fails with the validation's code." },
    { L"drill",
      "VALIDATEDB",
      L"recover the newest intact backup into a scratch folder, validate it, remove it",
      { L"db-dir", L"db-file", L"user", kPasswordSlot, L"engine" },
      { { L"out", L"DIR", L"the backup directory", true },
        kDbDir,
        kDbFile,
        kUser,
        { L"scratch", L"DIR", L"where the drill recovers (default: a new folder under %TEMP%)", false },
        kEngine },
      false,
      false,
      L"The recovery of 'qantrel recover --out DIR --db-dir DIR --db-file FILE', into a scratch\n"
      L"folder instead of the database's, then validated. Afterwards only the files the drill\n"
      L"wrote are removed, and the folders it made once empty: a file put there by anyone else\n"
      L"stays, and its folder with it. Run it weekly (drill.bat) to know that a backup comes back." },
};

// The options beside each command's own: every command's, and those of some commands, each
// with the commands that take it, its value and range, its help, and where it goes. Parsing,
// the refusals and the help all read this one table.
enum Takers : unsigned { kEveryCommand = 0, kBackupCommand = 1, kPruneCommand = 2, kRecoverCommand = 4 };
// The bits of several commands are joined in one mask: 1 | 2 = 3 lets both backup and prune take
// an option, and takersText writes that mask as "backup and prune only".
const unsigned kKeepers = kBackupCommand | kPruneCommand;
// The upper bound of the options that count backups, periods or days; --lock-wait has its own,
// 3600.
const int kMaxKeep = 9999;

// One row of kSharedOptions. A row sets exactly one of `take`, `number` and `flag`. takeShared
// looks for `flag`, then for `number`, and calls `take` without a test, so a row that sets none of
// them would call through a null pointer.
struct SharedOption {
    const wchar_t* name;
    const wchar_t* value;   // null: a flag
    unsigned takers;        // kEveryCommand, or the commands that take it
    int least, most;        // a whole number's range; most 0: not a number
    const wchar_t* counts;  // what the number counts, for its refusal
    const wchar_t* help;    // a line of the help of the commands that take it; null: said elsewhere
    bool keepingRule;       // listed among the keeping rules
    // Takes the value into the request; false with `error`. Null for a whole number (`number`)
    // or a flag (`flag`).
    bool (*take)(Request& r, const std::wstring& value, std::wstring& error) = nullptr;
    // Gives the address of the request's field. parseWholeNumber writes through it only when the
    // number is accepted, so a refused value leaves the field as it was. The function itself runs
    // before the number is judged, so whatever else it sets stays set even after a refusal.
    int* (*number)(Request& r) = nullptr;
    // Goes with a null `value`: isFlag decides by `value` whether the next argument belongs to the
    // option, while takeShared decides by this pointer what to call. A row where the two disagree
    // would be parsed as one kind and taken as the other.
    bool (*flag)(Request& r, const std::wstring& name, std::wstring& error) = nullptr;
};

// Returns true, as a flag's function must when it accepts, so that a row of the table can set its
// field and report success in one expression.
bool setTrue(bool* field)
{
    *field = true;
    return true;
}

// Serves both --yes and --no and keeps the name of the one given. Flags may be repeated, so "--yes
// --yes" is accepted; "--yes --no" is refused and `confirm` keeps "yes".
bool takeConfirm(Request& r, const std::wstring& name, std::wstring& error)
{
    if (!r.confirm.empty() && r.confirm != name) {
        error = L"--yes and --no exclude each other";
        return false;
    }
    r.confirm = name;
    return true;
}

// Stores a value that must not be empty. It does not know which option it serves, so its message
// is only the tail, beginning with "needs ", and takeShared puts the option's name before it.
// Changing that first word here means changing the test there.
bool takeFile(std::wstring* slot, const std::wstring& value, const wchar_t* what, std::wstring& error)
{
    if (value.empty()) {
        error = std::wstring(L"needs ") + what;
        return false;
    }
    *slot = value;
    return true;
}

// The result of the parse is also the mark that the rule is in force: `hasWithin` is true only
// after a duration was read into `within`, and a refused one leaves it false.
bool takeWithin(Request& r, const std::wstring& value, std::wstring& error)
{
    r.rules.hasWithin = parseKeepDuration(value, &r.rules.within);
    if (!r.rules.hasWithin)
        error = L"--keep-within takes a duration such as 14d, 2w, 6m, 13d23h or 1y2m3d (y, m, w, d, h; each a "
                L"whole number up to 9999)";
    return r.rules.hasWithin;
}

// Only the exact lower-case words are taken. "size" sets the flag to false and "full" to true, so
// checkWhole, which reads the flag, asks for a keeping rule beside "full" only.
bool takeKeepCheck(Request& r, const std::wstring& value, std::wstring& error)
{
    if (value != L"size" && value != L"full") {
        error = L"--keep-check takes size (each kept backup's sizes) or full (their SHA-256 too)";
        return false;
    }
    r.fullKeepCheck = value == L"full";
    return true;
}

// Names must be unique here, for findShared returns the first match, and must not repeat a
// command's own option, for takeOption looks here first. A name must be lower case, because names
// are compared exactly, and free of '=', ':' and blanks, where splitOption cuts. The order of the
// rows is the order of the options in a command's help. Rows with kEveryCommand carry no help,
// since commandHelp prints kCommonOptionHelp for them.
const SharedOption kSharedOptions[] = {
    // Flags of every command (their help is kCommonOptionHelp's).
    { L"help", nullptr, kEveryCommand, 0, 0, nullptr, nullptr, false, nullptr, nullptr,
      [](Request&, const std::wstring&, std::wstring&) { return true; } },
    { L"interactive", nullptr, kEveryCommand, 0, 0, nullptr, nullptr, false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.interactive); } },
    { L"quiet", nullptr, kEveryCommand, 0, 0, nullptr, nullptr, false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.quiet); } },
    { L"yes", nullptr, kEveryCommand, 0, 0, nullptr, nullptr, false, nullptr, nullptr, takeConfirm },
    { L"no", nullptr, kEveryCommand, 0, 0, nullptr, nullptr, false, nullptr, nullptr, takeConfirm },
    { L"event-log", nullptr, kEveryCommand, 0, 0, nullptr, nullptr, false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.eventLog); } },
    // Files and names of every command.
    { L"log", L"FILE", kEveryCommand, 0, 0, nullptr, nullptr, false,
      [](Request& r, const std::wstring& v, std::wstring& e) { return takeFile(&r.logFile, v, L"a file", e); } },
    { L"summary", L"FILE", kEveryCommand, 0, 0, nullptr, nullptr, false,
      [](Request& r, const std::wstring& v, std::wstring& e) { return takeFile(&r.summaryFile, v, L"a file", e); } },
    { L"metrics", L"FILE", kEveryCommand, 0, 0, nullptr, nullptr, false,
      [](Request& r, const std::wstring& v, std::wstring& e) { return takeFile(&r.metricsFile, v, L"a file", e); } },
    { L"job", L"NAME", kEveryCommand, 0, 0, nullptr, nullptr, false,
      [](Request& r, const std::wstring& v, std::wstring& e) { return takeFile(&r.jobName, v, L"a name", e); } },
    { L"password-file", L"FILE", kEveryCommand, 0, 0, nullptr, nullptr, false,
      [](Request& r, const std::wstring& v, std::wstring& e) {
          // The table lets every command take this option, so the row itself has to turn away a
          // command without a password: "check --password-file X" is refused, not ignored. It
          // reads r.command, which parseCommandLine sets before it takes any option.
          if (!needsPassword(*r.command)) {
              e = L"'" + std::wstring(r.command->name) + L"' takes no password";
              return false;
          }
          return takeFile(&r.passwordFile, v, L"a file", e);
      } },
    // A dated backup and its keeping.
    { L"dated", nullptr, kBackupCommand, 0, 0, nullptr,
      L"back up into a new folder OUT\\YYYY-MM-DD_HHMMSS (local time; _2 and on when taken)", false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.dated); } },
    { L"lock-wait", L"SECONDS", kKeepers, 0, 3600, L"seconds", L"wait so long for another run in OUT to end (default 60)",
      false, nullptr, [](Request& r) {
          // Remembered apart from the number, because 0 is a valid wait and the field has a
          // default: the number alone could not tell checkWhole that the option was given.
          r.lockWaitGiven = true;
          return &r.lockWaitSeconds;
      } },
    { L"verify", nullptr, kBackupCommand, 0, 0, nullptr,
      L"validate the copy just made (VALIDATEDB on OUT\\...\\FILE); fail if it is not valid", false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.verify); } },
    { L"no-space-check", nullptr, kBackupCommand, 0, 0, nullptr,
      L"with --dated, copy without first comparing the free space with the last size", false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) {
          // The one flag that switches something off, so it cannot go through setTrue. checkWhole
          // reads the false value as "--no-space-check was given".
          r.spaceCheck = false;
          return true;
      } },
    { L"dry-run", nullptr, kPruneCommand, 0, 0, nullptr, L"remove nothing: print what the rules would keep and remove",
      false, nullptr, nullptr, [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.dryRun); } },
    // Putting a backup back.
    { L"latest", nullptr, kRecoverCommand, 0, 0, nullptr,
      L"with --out: its newest intact backup, when it holds one database's only", false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.latest); } },
    { L"replace", nullptr, kRecoverCommand, 0, 0, nullptr,
      L"move files in the way aside (qantrel-aside-YYYY-MM-DD_HHMMSS beside them)", false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.replace); } },
    { L"no-validate", nullptr, kRecoverCommand, 0, 0, nullptr,
      L"do not validate the database put back (no --user, no password)", false, nullptr, nullptr,
      [](Request& r, const std::wstring&, std::wstring&) { return setTrue(&r.noValidate); } },
    { L"keep", L"N", kKeepers, 1, kMaxKeep, L"backups to keep", L"the newest N", true, nullptr,
      [](Request& r) { return &r.rules.last; } },
    { L"keep-hourly", L"N", kKeepers, 1, kMaxKeep, L"hours to keep",
      L"the newest of each of the N latest hours that have a backup", true, nullptr,
      [](Request& r) { return &r.rules.hourly; } },
    { L"keep-daily", L"N", kKeepers, 1, kMaxKeep, L"days to keep", L"the same for days", true, nullptr,
      [](Request& r) { return &r.rules.daily; } },
    { L"keep-weekly", L"N", kKeepers, 1, kMaxKeep, L"weeks to keep", L"the same for ISO weeks (Monday first)", true,
      nullptr, [](Request& r) { return &r.rules.weekly; } },
    { L"keep-monthly", L"N", kKeepers, 1, kMaxKeep, L"months to keep", L"the same for months", true, nullptr,
      [](Request& r) { return &r.rules.monthly; } },
    { L"keep-yearly", L"N", kKeepers, 1, kMaxKeep, L"years to keep", L"the same for years", true, nullptr,
      [](Request& r) { return &r.rules.yearly; } },
    { L"keep-within", L"DURATION", kKeepers, 0, 0, nullptr,
      L"every backup within DURATION of the newest (14d, 2w, 6m, 1y2m3d, 13d23h)", true, takeWithin },
    { L"keep-check", L"size|full", kKeepers, 0, 0, nullptr,
      L"before removing, check the kept backups' sizes (default) or SHA-256", true, takeKeepCheck },
    { L"keep-leftovers", L"DAYS", kKeepers, 1, kMaxKeep, L"days",
      L"remove failed and half-removed folders older than DAYS (only what a run made)", true, nullptr,
      [](Request& r) { return &r.keepLeftoversDays; } },
};

// Compares the exact name, capitals included, whether or not the current command takes the option;
// takeShared judges that. Null means that the name can only be an option of the command's own, or
// unknown.
const SharedOption* findShared(const std::wstring& name)
{
    for (const SharedOption& o : kSharedOptions)
        if (name == o.name)
            return &o;
    return nullptr;
}

// The bit of a command in the `takers` masks. A command without one gets 0 and takes only the
// options of every command. The drill is such a command: "drill --replace" is refused as an option
// of recover only, although the drill recovers a backup too.
unsigned takerOf(const Command& c)
{
    return isBackup(c)                          ? unsigned(kBackupCommand)
           : isPrune(c)                         ? unsigned(kPruneCommand)
           : std::wstring(c.name) == L"recover" ? unsigned(kRecoverCommand)
                                                : 0u;
}

// kEveryCommand is 0 and would match no bit, so it is tested by itself. For the others the bits
// decide: --keep has the mask 3, which shares a bit with prune (2) but none with recover (4).
bool takes(const SharedOption& o, const Command& c) { return o.takers == kEveryCommand || (o.takers & takerOf(c)); }

// "backup only", "backup and prune only": the commands the table names.
std::wstring takersText(unsigned takers)
{
    // Called for an option that the command does not take, so the mask is never kEveryCommand and
    // at least one command is written before " only". A new bit in Takers needs its own step here,
    // or its refusal would name no command.
    std::wstring text;
    if (takers & kBackupCommand)
        text = L"backup";
    if (takers & kPruneCommand)
        text += text.empty() ? L"prune" : L" and prune";
    if (takers & kRecoverCommand)
        text += text.empty() ? L"recover" : L" and recover";
    return text + L" only";
}

const wchar_t kNoPasswordHere[] =
    L"the password is not taken on the command line; use --password-file FILE or set QANTREL_PASSWORD";

// Command names in any case: BACKUP, Backup and backup are the same command.
const Command* findCommand(const std::wstring& name)
{
    // Only the command's name is compared without regard to case. Option names are matched
    // exactly, and isKnownInCapitals then helps to word their refusal.
    for (const Command& c : kCommands)
        if (lstrcmpiW(c.name, name.c_str()) == 0)
            return &c;
    return nullptr;
}

const Option* findOption(const Command& c, const std::wstring& name)
{
    for (const Option& o : c.options)
        if (name == o.name)
            return &o;
    return nullptr;
}

// Only shared options can be flags: an option of a command's own always takes a value. An unknown
// name gives false, so it goes on to the tests that hide and refuse it.
bool isFlag(const std::wstring& name)
{
    const SharedOption* o = findShared(name);
    return o && !o->value;
}

// Says nothing about whether this command takes a shared option. "validate --keep 3" counts as
// known, so the log shows its value, and takeShared can refuse it by naming the commands that do
// take it.
bool isKnownOption(const Command& c, const std::wstring& name) { return findShared(name) || findOption(c, name); }

// --password-file is excepted because its value is the name of a file, not the password. Any other
// name that namesSecret recognises is refused, and its value is hidden.
bool isPasswordOption(const std::wstring& name) { return namesSecret(name) && name != L"password-file"; }

// A backslash before a closing quote (a folder "C:\BACKUP\" in a batch file) makes the quote part
// of the value, and the rest of the command line with it.
bool swallowedTheRest(const std::wstring& value) { return value.find(L"\" --") != std::wstring::npos; }
// At the end of the command line there is no rest: the kept quote is the value's last character.
bool backslashKeptTheQuote(const std::wstring& value)
{
    // For example, --out "E:\BACKUP\" --dated arrives as the single value E:\BACKUP" --dated,
    // which the first test finds. With nothing after it the value is E:\BACKUP" and only the last
    // character tells. A Windows path cannot hold a double quote, so no real folder is refused.
    return swallowedTheRest(value) || (!value.empty() && value.back() == L'"');
}

// The refusal of a value in which a backslash kept the closing quote.
std::wstring keptQuoteProblem(const std::wstring& name, const std::wstring& value)
{
    const std::wstring explanation =
        L"a backslash before its closing quote (as in \"E:\\BACKUP\\\") kept the quote";
    const std::wstring advice = L"; end the folder without a backslash (E:\\BACKUP)";
    // The value is tested but not repeated in the message: the part of the command line it took in
    // may hold something that must not be shown.
    if (swallowedTheRest(value))
        return L"the value of --" + name + L" holds '\" --': " + explanation +
               L" and took in the rest of the command line" + advice;
    return L"the value of --" + name + L" ends in '\"': " + explanation + advice;
}

// Dashes that a word processor puts in place of a hyphen or of "--": the hyphen, non-breaking
// hyphen, figure dash, en and em dash, horizontal bar, minus sign, and their small and
// full-width forms.
bool isTypographicDash(wchar_t c)
{
    return (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE58 || c == 0xFE63 || c == 0xFF0D;
}

// The refusal of an argument that is neither an option nor an option's value. It is named by its
// place on the command line (the command is argument 1), never repeated: it may be a password
// given in a form qantrel does not take.
std::wstring unexpectedArgument(const std::wstring& arg, size_t index)
{
    // `index` counts from 0 with the command at 0, so one is added: in "backup x" the stray x has
    // the index 1 and is called argument 2.
    const std::wstring where = L"unexpected argument " + std::to_wstring(index + 1);
    const std::wstring twoHyphens = L": an option begins with two hyphens '--', not ";
    // A lone '-' or '/' is too short to be a misspelt option and gets the general wording at the
    // end. So do "--" and "--=x", which come here because no name is left after their two hyphens.
    if (arg.size() > 1 && arg[0] == L'-' && arg[1] != L'-')
        return where + twoHyphens + L"one";
    if (arg.size() > 1 && arg[0] == L'/')
        return where + twoHyphens + L"'/'";
    if (!arg.empty() && isTypographicDash(arg[0])) {
        // Room for "U+" with four hexadecimal digits and the terminator, seven characters in all.
        // The dashes that isTypographicDash accepts all lie below 0x10000, so four digits are
        // enough; an em dash is named U+2014.
        wchar_t dash[8];
        wsprintfW(dash, L"U+%04X", static_cast<unsigned>(arg[0]));
        return where + twoHyphens + L"the dash " + dash + L" that a word processor puts in their place";
    }
    return where + L" (not an option, nor an option's value)";
}

// A word of letters, as every command's name is: a misspelt command, repeated in its refusal and
// the log. Anything else in its place (a value, a dash) is not repeated: it may be a password.
bool looksLikeCommandName(const std::wstring& word)
{
    // Only the ASCII letters count: "bakcup" may be repeated in the refusal, while "Dash2" may
    // not, because of its digit. An empty word is no name either.
    for (wchar_t c : word)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')))
            return false;
    return !word.empty();
}

// An option known to the command but spelt in capitals: "--PASSWORD-FILE".
bool isKnownInCapitals(const Command& c, const std::wstring& name)
{
    // The first test leaves out names that are already in lower case, so the advice never suggests
    // what was typed. "--PASSWORD" is not caught here, for "password" is not an option either; it
    // gets the refusal of passwords on the command line.
    const std::wstring lower = lowerAscii(name);
    return lower != name && isKnownOption(c, lower);
}

// A whole number of at most four digits within [least, most].
bool parseWholeNumber(const std::wstring& text, int least, int most, int* value)
{
    // The bounds alone limit the number, so `least` and `most` must not be negative: they are
    // compared as unsigned. Both ends are included: with 0 to 3600, 3600 passes and 3601 does not.
    // `value` is written only on success.
    unsigned long long number = 0;
    if (!parseWhole(text, &number) || number < static_cast<unsigned>(least) || number > static_cast<unsigned>(most))
        return false;
    *value = static_cast<int>(number);
    return true;
}

// Takes one shared option (a flag: `value` empty); false with `error` when it does not belong
// to the command or its value is out of its range.
bool takeShared(const SharedOption& o, const std::wstring& value, Request& r, std::wstring& error)
{
    // Tested before the value is looked at, so an option that belongs to another command changes
    // nothing in the request. With kNoCommand only the options of every command pass, which still
    // lets --log and --summary through after an unknown command.
    if (!takes(o, *r.command)) {
        error = L"--" + std::wstring(o.name) + L" is an option of " + takersText(o.takers);
        return false;
    }
    // The flag's function is given the option's own name because takeConfirm serves two rows and
    // tells them apart by it.
    if (o.flag)
        return o.flag(r, o.name, error);
    if (o.number) {
        if (parseWholeNumber(value, o.least, o.most, o.number(r)))
            return true;
        error = L"--" + std::wstring(o.name) + L" takes a number of " + o.counts + L", " +
                std::to_wstring(o.least) + L" to " + std::to_wstring(o.most);
        return false;
    }
    if (o.take(r, value, error))
        return true;
    // A message that begins this way lacks its subject: "--log=" fails in takeFile with "needs a
    // file" and becomes "option '--log' needs a file". Other messages are whole sentences and stay
    // as they are.
    if (error.rfind(L"needs ", 0) == 0)
        error = L"option '--" + std::wstring(o.name) + L"' " + error;
    return false;
}

// Takes one option with its value; false with `error` on bad usage.
bool takeOption(const std::wstring& name, const std::wstring& value, Request& r, std::wstring& error)
{
    // The shared table comes first, and its rows write to typed fields of the request. A command's
    // own options are kept as the text given, under their names in `values`, and are not examined
    // here: checkWhole looks for the required ones and tests the number of --unload-option.
    if (const SharedOption* shared = findShared(name))
        return takeShared(*shared, value, r, error);
    // Only the command's own option names may become keys of `values`, since checkWhole takes the
    // presence of a key as proof that the option was given.
    if (!findOption(*r.command, name)) {
        error = L"unknown option '--" + name + L"'";
        return false;
    }
    r.values[name] = value;
    return true;
}

// The refusal of an option given again; its value, when it is the next argument, is passed.
std::wstring twice(const std::wstring& name, bool valueGiven, size_t& i)
{
    // Steps over the second value so that the walk stays in step: in "--out A --out B" the B is
    // passed as a value and not met again as an argument of its own. The caller has already made
    // sure that there is a next argument. The first value, A, stays in the request.
    if (!valueGiven)
        ++i;
    return L"option '--" + name + L"' given twice";
}

// After every argument: what only the whole command line can tell. A required option left
// out is bad usage; one given empty or blank goes to QANTREL.DLL, which refuses it as it
// refuses an empty password, with its reason and code.
bool checkWhole(Request& r, std::wstring& error)
{
    // Collects all the missing options into one message: "backup" alone gives "missing --db-dir,
    // --db-file, --user". Presence is what counts, so "--user=" is not missing although its value
    // is empty.
    std::wstring missing;
    for (const Option& o : r.command->options)
        if (o.required && !r.values.count(o.name))
            missing += (missing.empty() ? L"--" : L", --") + std::wstring(o.name);
    if (!missing.empty()) {
        error = L"missing " + missing;
        return false;
    }
    // Without --dated a backup makes no dated folder, and the keeping rules work on nothing else.
    // Prune needs no such test, for it makes no backup and works on the dated folders already
    // there.
    if (isBackup(*r.command) && (r.rules.any() || r.keepLeftoversDays) && !r.dated) {
        error = L"the keeping rules need --dated: only dated folders are ever removed";
        return false;
    }
    if (isBackup(*r.command) && r.fullKeepCheck && !r.rules.any()) {
        error = L"--keep-check needs a keeping rule (--keep, --keep-daily, ...)";
        return false;
    }
    // Without a rule a prune would have nothing to decide. --keep-leftovers alone is enough, since
    // it removes failed and half-removed folders without judging the finished backups.
    if (isPrune(*r.command) && !r.rules.any() && !r.keepLeftoversDays) {
        error = L"prune needs a keeping rule: --keep N, --keep-daily N, --keep-within 14d, ...";
        return false;
    }
    if (isBackup(*r.command) && !r.spaceCheck && !r.dated) {
        error = L"--no-space-check needs --dated: only a dated backup checks the room first";
        return false;
    }
    // Limited to backup, because prune takes --lock-wait too and has no --dated to go with it.
    if (r.lockWaitGiven && isBackup(*r.command) && !r.dated) {
        error = L"--lock-wait needs --dated: only a dated backup locks its directory";
        return false;
    }
    // The [] adds an empty entry when the option was not given, so from here on the presence of
    // this key no longer says that it was. The test of the required options has to come before
    // this line or, as now, not concern this name.
    const std::wstring option = r.values[L"unload-option"];
    if (r.command->takesUnloadOption && !option.empty()) {
        wchar_t* end = nullptr;
        // Only the end of the number is of interest here; the text itself stays in `values`. Base
        // 0 takes decimal, 0x and leading-zero octal forms, so "0x10" passes, while "1x" stops at
        // the x and is refused.
        wcstoul(option.c_str(), &end, 0);
        if (*end) {
            error = L"--unload-option takes a number";
            return false;
        }
    }
    return true;
}

// qantrel eventlog register|unregister: nothing else on the line.
Parsed parseEventLogCommand(const std::vector<std::wstring>& args, Request& r, std::wstring& error)
{
    // `args` still holds "eventlog" at 0, so the one word allowed is args[1] and the size must be
    // exactly 2; even --log is refused after it. The command is set so that code which reads
    // *r.command afterwards finds a row without texts or options.
    r.command = &kNoCommand;
    if (args.size() == 2 && (args[1] == L"register" || args[1] == L"unregister")) {
        r.eventLogAction = args[1];
        return Parsed::eventLog;
    }
    if (args.size() == 2 && (args[1] == L"--help" || args[1] == L"-h" || args[1] == L"/?"))
        return Parsed::help;
    error = L"eventlog takes one word: register or unregister";
    return Parsed::usage;
}

// The options every command takes, as a command's help lists them, with what they do for a
// command that calls QANTREL.DLL, for version and for check (null: as for the first).
enum class HelpKind { call, version, check, own };
// `help` is indexed by HelpKind, so its order and size follow that enum. Entries left out of a row
// are null, and commandHelp then prints the first one, which therefore must be given in every row.
struct CommonOptionHelp {
    const wchar_t* left;
    const wchar_t* help[4];
};
// commandHelp puts "--" before `left`, which is why the row for two options writes the second pair
// of hyphens itself. --password-file is not here: commandHelp adds it only for a command that
// needs a password.
const CommonOptionHelp kCommonOptionHelp[] = {
    { L"log FILE", { L"append the operation log to FILE (QANTREL_LOG), qantrel's own lines too" } },
    { L"summary FILE", { L"replace FILE with a summary of the run: times, result, code, reason" } },
    { L"metrics FILE", { L"replace FILE with the job's metrics for Prometheus (QANTREL_METRICS)" } },
    { L"job NAME", { L"the job's name in the metrics' qantrel_job label (default: the command)" } },
    { L"event-log", { L"write the run's outcome to the Application log, source QANTREL" } },
    { L"yes, --no",
      { L"answer every question of the tools library so (QANTREL_CONFIRM)", nullptr,
        L"taken, as by every command; check asks no question",
        L"taken, as by every command; this command calls no tools library, which could ask" } },
    { L"quiet",
      { L"print only a failure's reason and warnings, on standard error",
        L"print only the version, and a failure's reason and warnings on standard error",
        L"print only the folders that are incomplete or damaged",
        L"print only a failure's reason and warnings, on standard error" } },
    { L"interactive",
      { L"show the DLL's progress window and message boxes", L"show a box when the tools library cannot be found",
        L"taken, as by every command; check shows no window",
        L"taken, as by every command; this command shows no window" } },
    { L"help", { L"show this help" } },
};

// An empty argument is written as a pair of quotes so that it can be seen in the log. Quotes
// inside an argument are left as they are: the line is meant to be read, not to be run again.
std::wstring quotedArgument(const std::wstring& arg)
{
    return arg.empty() || arg.find_first_of(L" \t\"") != std::wstring::npos ? L"\"" + arg + L"\"" : arg;
}

// A value that is itself a password option ("--user=--pwd=X"): a password in a form qantrel
// does not take, refused and never shown.
bool isPasswordOptionText(const std::wstring& value)
{
    // Asks namesSecret and not isPasswordOption, so --password-file in the place of a value is
    // refused as well: "--user=--password-file" gets the same answer as "--user=--pwd=X".
    return value.rfind(L"--", 0) == 0 && namesSecret(splitOption(value).name);
}

// A known option's value as the log shows it: a connection string's password hidden.
std::wstring shownValue(const std::wstring& value)
{
    // The value is hidden whole when it is itself a password option; otherwise only the passwords
    // inside it are masked and the rest stays readable.
    return isPasswordOptionText(value) ? L"***" : maskPasswordValues(value);
}

}  // namespace

// Listing the slot in `texts` is all that makes a command one with a password: it lets
// --password-file through in the parser and adds the lines about it to the help.
bool needsPassword(const Command& c)
{
    for (const wchar_t* text : c.texts)
        if (text == kPasswordSlot)
            return true;
    return false;
}

// The index of a text in the command's order, or the size of `texts` when it has none by that
// name, so the caller must compare before using it. The slot is found by address and the names by
// content, and the search for a name passes over the slot. For backup, "out" gives 4 and the slot
// 3; for translog, "user" gives 4, the size.
size_t textSlot(const Command& c, const wchar_t* name)
{
    for (size_t i = 0; i < c.texts.size(); ++i)
        if (name == kPasswordSlot ? c.texts[i] == kPasswordSlot
                                  : c.texts[i] != kPasswordSlot && !wcscmp(c.texts[i], name))
            return i;
    return c.texts.size();
}

// The export name BACKUPDB belongs to one row only. RESTOREDB is not a backup here, although its
// note says that it sends the same request, so restore takes neither --dated nor the keeping
// rules.
bool isBackup(const Command& c) { return std::string(c.exportName) == "BACKUPDB"; }

bool isVersion(const Command& c) { return std::string(c.exportName) == "DBTVER"; }

bool isCheck(const Command& c) { return std::wstring(c.name) == L"check"; }

bool isPrune(const Command& c) { return std::wstring(c.name) == L"prune"; }

bool keepsBackups(const Command& c) { return isBackup(c) || isPrune(c); }

// Goes by the names because the export name cannot tell: recover and drill share VALIDATEDB with
// validate.
bool isRecovery(const Command& c) { return std::wstring(c.name) == L"recover" || std::wstring(c.name) == L"drill"; }

// Used when the line names no command of the table, so that r.command can be read without a test
// for null. It has no options and no password slot, and isBackup, isPrune and the like are false
// for it, so only the options of every command are taken.
const Command kNoCommand = { L"", "", L"", {}, {}, false, false, nullptr };

// `arg` must begin with "--", as the callers check first: the name is cut from the third character
// on. The first separator ends the name and the rest is the value, so "--out=E:\B" gives "out",
// '=' and "E:\B". A colon and a blank separate too, although the parser accepts only '=', so that
// "--password:X" is still recognised as a password option and its value is not shown.
OptionArgument splitOption(const std::wstring& arg)
{
    OptionArgument o;
    const size_t end = arg.find_first_of(L"=: \t", 2);
    o.name = arg.substr(2, end == std::wstring::npos ? std::wstring::npos : end - 2);
    if (end != std::wstring::npos) {
        o.joiner = arg[end];
        o.value = arg.substr(end + 1);
    }
    return o;
}

// Finds the letters anywhere in the name and in either case, so that --pwd, --DbPassword and
// misspelt forms are caught. A new option with "pass" or "pwd" in its name would therefore be
// refused unless isPasswordOption excepts it, as it does --password-file.
bool namesSecret(const std::wstring& name)
{
    const std::wstring lower = lowerAscii(name);
    return lower.find(L"pass") != std::wstring::npos || lower.find(L"pwd") != std::wstring::npos;
}

// Both the parser and commandLineForLog ask this, so an option whose value the log hides is one
// the parser refuses. Both deal with flags before they rely on the answer.
bool hidesValue(const Command& c, const std::wstring& name)
{
    return isPasswordOption(name) || !isKnownOption(c, name);
}

// The command line for the log: the command, and the options the command knows with their
// values, as given. The value of a password option given anyway, in any form, and of an option
// the command does not know (a misspelt one may be a password) is written ***, as the DLL writes
// a password; so is every other argument (a stray value, an option written with one hyphen, a
// slash or a word processor's dash), which may be a password in a form qantrel does not take.
// Such a run ends as bad usage.
std::wstring commandLineForLog(const std::vector<std::wstring>& args, const Command& command)
{
    std::wstring line;
    auto add = [&line](const std::wstring& shown) { line += (line.empty() ? L"" : L" ") + shown; };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.rfind(L"--", 0) != 0) {
            // Only the first argument may be shown as a word; the same word further on is a stray
            // value and becomes ***.
            const bool known = (i == 0 && looksLikeCommandName(arg)) || arg == L"-h" || arg == L"/?";
            add(known ? quotedArgument(arg) : L"***");
            continue;
        }
        const OptionArgument o = splitOption(arg);
        if (isFlag(o.name) || !hidesValue(command, o.name)) {
            // An option with a joined value is put together again around the masked value, keeping
            // the separator that was typed, and then quoted as a whole.
            add(quotedArgument(o.joiner ? L"--" + o.name + o.joiner + shownValue(o.value) : arg));
            // A known option's value given apart is the next argument unless it is an option,
            // as the parser takes it (and refuses it).
            if (!isFlag(o.name) && !o.joiner && i + 1 < args.size() && args[i + 1].rfind(L"--", 0) != 0)
                add(quotedArgument(shownValue(args[++i])));
            continue;
        }
        // The name stays readable, so the log tells which option was wrong: "--pasword=X" becomes
        // "--pasword=***".
        add(o.joiner ? quotedArgument(L"--" + o.name + o.joiner + L"***") : quotedArgument(arg));
        // A value given apart: the next argument, unless it is an option (as the parser takes
        // it); after "--password=" a blank may come first. A password option's is the next
        // argument whatever it is: "--password --Dash2" gives the password "--Dash2".
        const bool valueNext = !o.joiner || (o.value.empty() && namesSecret(o.name));
        // "backup --password --Dash2 --quiet" is logged as "backup --password *** --quiet". For an
        // unknown option that is no password, an argument beginning with "--" is left for the next
        // turn, since it is an option of its own.
        if (valueNext && i + 1 < args.size() && (isPasswordOption(o.name) || args[i + 1].rfind(L"--", 0) != 0)) {
            add(L"***");
            ++i;
        }
    }
    return line;
}

// `error` must be empty on entry, because its being empty is what decides between a run and a
// refusal. The early returns for help, version and an empty line leave r.command as it was, so the
// caller may rely on it only after the other results.
Parsed parseCommandLine(const std::vector<std::wstring>& args, Request& r, std::wstring& error)
{
    if (args.empty()) {
        error = L"no command";
        return Parsed::usage;
    }
    const std::wstring& first = args[0];
    if (first == L"--help" || first == L"-h" || first == L"/?" || first == L"help")
        return Parsed::help;
    if (first == L"--version")
        return Parsed::version;
    if (first == L"eventlog")
        return parseEventLogCommand(args, r, error);
    r.command = findCommand(first);
    if (!r.command) {
        // Set before the loop, so it stays the reported problem. Reading on with no command makes
        // options such as --db-dir unknown; their values are stepped over and their refusals
        // dropped.
        error = first.rfind(L"--", 0) == 0    ? L"no command before the option '--" + splitOption(first).name + L"'"
                : looksLikeCommandName(first) ? L"unknown command '" + first + L"'"
                                              : L"unknown command (argument 1): not a command's name";
        r.command = &kNoCommand;  // read on, for --log and --summary only
    }
    bool help = false;
    // Flags never enter the set, so repeating one is no error.
    std::set<std::wstring> given;  // an option with a value is taken once: a second is refused
    for (size_t i = 1; i < args.size(); ++i) {
        std::wstring problem;
        const std::wstring& arg = args[i];
        // An argument that is neither a help form nor begins with "--" leaves the name empty,
        // which the first test below reads as an unexpected argument.
        OptionArgument o;
        if (arg == L"-h" || arg == L"/?")
            o.name = L"help";
        else if (arg.rfind(L"--", 0) == 0)
            o = splitOption(arg);
        const std::wstring& name = o.name;
        // The order of the tests below matters. Flags are dealt with before a value is looked for;
        // hidden options come before the messages about values, so that a secret is never examined
        // or repeated; and a missing value is found before args[i + 1] is read by the later tests.
        // The option is entered in `given` only after its value has passed them.
        const bool valueGiven = o.joiner != 0;
        // Neither a password's value nor an unknown option's is ever repeated: it may be a secret.
        if (name.empty())
            problem = unexpectedArgument(arg, i);
        else if (isFlag(name) && valueGiven)
            problem = L"option '--" + name + L"' takes no value";
        else if (name == L"help")
            help = true;
        else if (isFlag(name))
            takeShared(*findShared(name), L"", r, problem);
        else if (hidesValue(*r.command, name)) {
            // The capitals are tested first, so "--PASSWORD-FILE" is told its right spelling
            // instead of being refused as a password on the command line.
            problem = isKnownInCapitals(*r.command, name)
                          ? L"option names are lower case: use --" + lowerAscii(name) + L", not --" + name
                      : isPasswordOption(name) ? std::wstring(kNoPasswordHere)
                                               : L"unknown option '--" + name + L"'";
            // Without this step the value would be read as an argument of its own: in "--password
            // --yes" the second word is the password, and it must not set the answer to the tools
            // library's questions.
            if (!valueGiven && i + 1 < args.size() && (isPasswordOption(name) || args[i + 1].rfind(L"--", 0) != 0))
                ++i;  // its value, not an argument of its own; a password's whatever it is
        } else if (valueGiven && o.joiner != L'=')
            problem = L"option '--" + name + L"' takes its value as --" + name + L" VALUE or --" + name + L"=VALUE";
        else if (!valueGiven && i + 1 >= args.size())
            problem = L"option '--" + name + L"' needs a value";
        else if (!valueGiven && args[i + 1].rfind(L"--", 0) == 0)
            problem = L"option '--" + name +
                      L"' needs a value, and the argument after it is an option; give a value "
                      L"that begins with '-' as --" +
                      name + L"=VALUE";
        else if (isPasswordOptionText(valueGiven ? o.value : args[i + 1]))
            problem = L"the value of --" + name + L" is a password option: " + kNoPasswordHere;
        else if (backslashKeptTheQuote(valueGiven ? o.value : args[i + 1]))
            problem = keptQuoteProblem(name, valueGiven ? o.value : args[i + 1]);
        else if (!given.insert(name).second)
            problem = twice(name, valueGiven, i);
        else
            takeOption(name, valueGiven ? o.value : args[++i], r, problem);
        // Keeps the first problem only, for later ones are often its consequence. The loop does
        // not stop, so a --log or --summary further on still reaches the request of a refused run.
        if (error.empty())
            error = problem;
    }
    // Help is given before the check of the whole line, so "backup --help" is not refused for its
    // missing options. A problem found on the line goes before the help, and it also spares
    // checkWhole, which would only add to a line already refused.
    if (help && error.empty())
        return Parsed::commandHelp;
    if (error.empty())
        checkWhole(r, error);
    return error.empty() ? Parsed::run : Parsed::usage;
}

std::wstring usageText()
{
    std::wstring text = L"Usage: qantrel COMMAND [OPTIONS]\n       qantrel --version\n\nCommands:\n";
    for (const Command& c : kCommands) {
        // wsprintfW is not told the size of the buffer, so a command's name, padded to 10, and its
        // summary must together stay below 160 characters.
        wchar_t line[160];
        wsprintfW(line, L"  %-10s %s\n", c.name, c.summary);
        text += line;
    }
    text += L"\nRun 'qantrel COMMAND --help' for a command's options. The password is read from\n"
            L"--password-file FILE, QANTREL_PASSWORD, a prompt without echo, or one line piped in;\n"
            L"it is never taken on the command line. Silent unless --interactive is given.\n"
            L"Options of every command: --log FILE, --summary FILE, --yes / --no, --quiet,\n"
            L"--interactive, --metrics FILE, --job NAME, --event-log. backup also takes --dated,\n"
            L"the keeping rules (--keep N, --keep-daily N, ...), --lock-wait SECONDS and --verify.\n"
            L"An option with a value given twice is refused; a value that begins with '-' is given as\n"
            L"--name=VALUE (after --name, an argument beginning with '--' is refused as its value).\n"
            L"\n  qantrel eventlog register | unregister\n"
            L"registers the Event Log source QANTREL for --event-log (as administrator), or removes it.\n"
            L"\nWithout a console (a scheduled task, a detached process) qantrel never waits for a\n"
            L"person: a command whose tools call may ask a question needs --yes or --no (or\n"
            L"QANTREL_CONFIRM), and the password must come from a file, the environment or a pipe.\n"
            L"\nExit codes:\n";
    // The same holds here: the meaning of an exit class has to fit in 300 characters with its
    // code.
    for (const ExitClass& e : kExitClasses) {
        wchar_t line[300];
        wsprintfW(line, L"  %2d  %s\n", static_cast<int>(e.code), e.meaning);  // the codes right-aligned: 0 to 14
        text += line;
    }
    text += L"A batch file's 'if errorlevel 1' is true for every failure.\n";
    return text;
}

// Builds the page from the tables that the parser reads, so a new option appears here without
// further work. The usage line comes first, then the summary and the note, then the command's own
// options, the shared ones, the keeping rules under their own heading, and last the options of
// every command.
std::wstring commandHelp(const Command& c)
{
    std::wstring text = L"Usage: qantrel " + std::wstring(c.name);
    for (const Option& o : c.options)
        text += (o.required ? L" --" : L" [--") + std::wstring(o.name) + L" " + o.value + (o.required ? L"" : L"]");
    // The test of `takers` by itself leaves out the options of every command, whose mask is 0; the
    // fixed text further down names them. The keeping rules are left out too and stand as RULES.
    for (const SharedOption& o : kSharedOptions)
        if (o.takers && takes(o, c) && !o.keepingRule)
            text += L" [--" + std::wstring(o.name) + (o.value ? L" " + std::wstring(o.value) : L"") + L"]";
    // Prune shows its rules without brackets because checkWhole refuses a prune that has none.
    if (keepsBackups(c))
        text += isPrune(c) ? L" RULES..." : L" [RULES...]";
    if (needsPassword(c))
        text += L" [--password-file FILE]";
    text += L" [--log FILE] [--summary FILE] [--metrics FILE [--job NAME]] [--event-log] [--yes|--no] [--quiet]"
            L" [--interactive]\n\n" +
            std::wstring(c.summary);
    text += !c.exportName[0] ? L" (qantrel's own).\n"
            : !*c.exportName
                ? std::wstring(L" (qantrel's own).\n")
                : L" (" + std::wstring(c.exportName, c.exportName + strlen(c.exportName)) + L" in QANTREL.DLL).\n";
    if (c.note)
        text += L"\n" + std::wstring(c.note) + L"\n";
    text += L"\nOptions:\n";
    auto line = [&text](const std::wstring& left, const std::wstring& help) {
        // Row and help together must fit in these 400 characters. The left part is padded to 18: a
        // longer one, such as "keep-within DURATION" with 20, is not cut but moves its help two
        // places to the right.
        wchar_t buffer[400];
        wsprintfW(buffer, L"  --%-18s %s\n", left.c_str(), help.c_str());
        text += buffer;
    };
    for (const Option& o : c.options)
        line(std::wstring(o.name) + L" " + o.value, std::wstring(o.help) + (o.required ? L" (required)" : L""));
    // Run twice over the same table, first for the ordinary options and then for the keeping
    // rules, so `keepingRule` alone decides under which heading a row is printed.
    auto sharedLines = [&](bool keepingRules) {
        for (const SharedOption& o : kSharedOptions)
            if (o.takers && takes(o, c) && o.help && o.keepingRule == keepingRules)
                line(std::wstring(o.name) + (o.value ? L" " + std::wstring(o.value) : L""), o.help);
    };
    sharedLines(false);
    if (keepsBackups(c)) {
        text += L"\nKeeping rules (" + std::wstring(isBackup(c) ? L"with --dated, after a good run; " : L"") +
                L"any rule keeping a backup keeps it,\nthe newest is always kept, and only intact backups of this "
                L"database count):\n";
        sharedLines(true);
        text += L"\n";
    }
    if (needsPassword(c))
        line(L"password-file FILE",
             L"read the password from the first line of FILE (ANSI, UTF-8, or UTF-16 LE with its BOM)");
    // The two commands with wording of their own are tested first. Version has an export name as
    // well and would otherwise get the wording of the commands that call the tools library.
    const HelpKind kind = isCheck(c)       ? HelpKind::check
                          : isVersion(c)   ? HelpKind::version
                          : !*c.exportName ? HelpKind::own
                                           : HelpKind::call;
    for (const CommonOptionHelp& o : kCommonOptionHelp)
        line(o.left, o.help[static_cast<int>(kind)] ? o.help[static_cast<int>(kind)] : o.help[0]);
    if (needsPassword(c))
        text += L"\nThe password comes from --password-file, QANTREL_PASSWORD, a prompt without echo,\n"
                L"or one line piped in; it is never taken on the command line and never printed.\n";
    return text;
}
