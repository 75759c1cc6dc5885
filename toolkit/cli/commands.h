// qantrel.exe's commands, described as data: each names its QANTREL.DLL function, the
// options in the function's argument order, and what it may need of a person. Parsing the
// command line, the help and the command line as the run's log shows it read the same table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "retention.h"

struct Option {
    const wchar_t* name;
    const wchar_t* value;  // what the value is: DIR, FILE, NAME, LINE, N
    const wchar_t* help;
    bool required;
};

struct Command {
    const wchar_t* name;
    const char* exportName;
    const wchar_t* summary;
    std::vector<const wchar_t*> texts;  // option names in the function's argument order
    std::vector<Option> options;
    bool takesUnloadOption;
    bool mayAsk;          // the tools library may ask a question during the call
    const wchar_t* note;  // printed under the command's help; null: none
};

extern const wchar_t kPasswordSlot[];  // marks the password among a command's texts
extern const Command kNoCommand;       // what an unknown command is parsed as
bool needsPassword(const Command& c);
// Where a text goes among the command's texts (kPasswordSlot for the password); the count of
// its texts when the command takes none of that name.
size_t textSlot(const Command& c, const wchar_t* name);
bool isBackup(const Command& c);
bool isVersion(const Command& c);
bool isCheck(const Command& c);  // qantrel's own: no QANTREL.DLL call
bool isPrune(const Command& c);  // qantrel's own: the keeping rules without a backup
bool keepsBackups(const Command& c);  // takes the keeping rules: backup and prune
bool isRecovery(const Command& c);  // recover or drill: a backup put back, then VALIDATEDB

// A command line, parsed.
struct Request {
    const Command* command = nullptr;
    std::map<std::wstring, std::wstring> values;
    bool interactive = false, quiet = false, dated = false, verify = false;
    KeepRules rules;           // --keep and the rules by age; rules.last is --keep; none: keep all
    bool fullKeepCheck = false;  // --keep-check full: every kept backup's SHA-256 read again
    int keepLeftoversDays = 0;   // --keep-leftovers DAYS; 0: leftovers stay
    bool spaceCheck = true;      // --no-space-check turns it off
    bool dryRun = false;         // prune --dry-run
    int lockWaitSeconds = 60;  // how long a backup waits for another run's qantrel.lock
    bool lockWaitGiven = false;
    std::wstring confirm;  // "yes", "no", or empty: none given
    std::wstring logFile, summaryFile, passwordFile;
    std::wstring metricsFile, jobName;  // --metrics FILE, --job NAME
    bool eventLog = false;              // --event-log
    std::wstring eventLogAction;        // qantrel eventlog register|unregister
    bool latest = false, replace = false, noValidate = false;  // recover --latest, --replace, --no-validate
};

// An argument that starts with "--", split: "--name", "--name=VALUE", or a value joined to the
// name by another sign ("--name:VALUE", one argument "--name VALUE"), which is refused.
struct OptionArgument {
    std::wstring name, value;
    wchar_t joiner = 0;  // '=', ':', a blank; 0: no value joined
};
OptionArgument splitOption(const std::wstring& arg);
// A name that holds "pass" or "pwd" in any case names a password: its value is never shown.
bool namesSecret(const std::wstring& name);
// The run's log hides the value of such an option and of one the command does not know.
bool hidesValue(const Command& c, const std::wstring& name);
// The command line as the run's log shows it: arguments with blanks quoted, hidden values
// written ***, as the DLL writes a password.
std::wstring commandLineForLog(const std::vector<std::wstring>& args, const Command& command);

enum class Parsed { run, help, commandHelp, version, usage, eventLog };

// Parses argv[1..]; on bad usage, `error` says why (its first mistake). The log and summary
// files are taken even from a command line that is otherwise bad, so that the mistake is
// recorded there; an unknown command is parsed as kNoCommand.
Parsed parseCommandLine(const std::vector<std::wstring>& args, Request& request, std::wstring& error);

std::wstring usageText();
std::wstring commandHelp(const Command& c);
