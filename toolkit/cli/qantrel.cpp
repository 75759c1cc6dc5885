// qantrel.exe: calls the exports of QANTREL.DLL from the command line, for scripted
// maintenance. The DLL is loaded at run time, so it can be replaced without relinking.
// Exit code: the export's result (0 success, 1 failure); 2 for bad usage; 3 when
// QANTREL.DLL or the export cannot be found. `version` prints the version, exit 0 (1 when 0).
//
// A silent run tells on standard error what the DLL's operation log records: the tools
// library's messages as they come, and the reason when the call fails. It follows the log
// named by --log (or QANTREL_LOG), else a private one of its own that it removes afterwards.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kPasswordSlot[] = "";  // marks the password among a command's texts
const char kPasswordVariable[] = "QANTREL_PASSWORD";

struct Option {
    const char* name;
    const char* value;  // what the value is: DIR, FILE, NAME, LINE, N
    const char* help;
    bool required;
};

struct Command {
    const char* name;
    const char* exportName;
    const char* summary;
    std::vector<const char*> texts;  // option names in the export's argument order
    std::vector<Option> options;
    bool takesUnloadOption;
    const char* note;  // printed under the command's help; null: none
};

const Option kDbDir = { "db-dir", "DIR", "directory of the database file", true };
const Option kDbFile = { "db-file", "FILE", "database file name", true };
const Option kUser = { "user", "NAME", "user ID", true };
const Option kEngine = { "engine", "LINE", "engine start line (default: the SQL Anywhere 5.0 engine)", false };

const Command kCommands[] = {
    { "backup", "BACKUPDB", "back up a database",
      { "db-dir", "db-file", "user", kPasswordSlot, "out", "engine" },
      { kDbDir, kDbFile, kUser, { "out", "DIR", "backup directory (default DIR\\BACKUP)", false }, kEngine },
      false, nullptr },
    { "restore", "RESTOREDB", "send the backup request under the name of a restore",
      { "db-dir", "db-file", "user", kPasswordSlot, "out", "engine" },
      { kDbDir, kDbFile, kUser, { "out", "DIR", "the request's output directory (default DIR\\BACKUP)", false },
        kEngine },
      false,
      "RESTOREDB sends the tools library the same request as BACKUPDB (DBBackup), with flag bit 6\n"
      "clear and the restore texts: the tools library backs the database up into --out.\n"
      "Nothing is copied back into the database. Do not point --out at the backup you mean to\n"
      "restore from: it may be overwritten." },
    { "unload", "UNLOADDB", "unload the data and write a reload script",
      { "db-dir", "db-file", "user", kPasswordSlot, "out", "reload-file", "engine" },
      { kDbDir, kDbFile, kUser, { "out", "DIR", "output directory (default DIR\\UNLOAD)", false },
        { "reload-file", "FILE", "reload script name (default RELOAD.SQL)", false }, kEngine,
        { "unload-option", "N", "unload option; only bit 0 is used (default 0)", false } },
      true, nullptr },
    { "translog", "TRANSLOG", "translate a transaction log into SQL",
      { "log-dir", "log-file", "out", "sql-file" },
      { { "log-dir", "DIR", "directory of the log file", true }, { "log-file", "FILE", "log file name", true },
        { "out", "DIR", "output directory (default LOGDIR\\UNLOAD)", false },
        { "sql-file", "FILE", "SQL file name (default TDRELOAD.SQL)", false } },
      false, nullptr },
    { "trunclog", "TRUNCLOG", "truncate a database's transaction log",
      { "db-dir", "db-file", "user", kPasswordSlot, "engine" }, { kDbDir, kDbFile, kUser, kEngine }, false, nullptr },
    { "create", "CREATEDB", "create a database",
      { "db-dir", "db-file", "log-dir", "log-file", "collation", "engine" },
      { { "db-dir", "DIR", "directory of the new database file", true }, kDbFile,
        { "log-dir", "DIR", "directory of the log (default: the log file name alone)", false },
        { "log-file", "FILE", "log file name (default DBLOG.LOG)", false },
        { "collation", "LABEL", "collation label (default 850)", false }, kEngine },
      false, nullptr },
    { "erase", "ERASEDB", "erase a database", { "db-dir", "db-file" }, { kDbDir, kDbFile }, false,
      "The tools library asks before it erases: --yes answers that it may, --no that it may not\n"
      "(the call then fails and the database stays)." },
    { "validate", "VALIDATEDB", "validate a database",
      { "db-dir", "db-file", "user", kPasswordSlot, "engine" }, { kDbDir, kDbFile, kUser, kEngine }, false, nullptr },
    { "version", "DBTVER", "print the version of the database tools library", {}, {}, false,
      "DBTVER opens no window; with --interactive it shows a box only when the tools library\n"
      "or its DBToolsVersion cannot be found." },
};

const char kVersion[] = "1.0.0.1";

void printUsage(FILE* out)
{
    std::fprintf(out, "Usage: qantrel COMMAND [OPTIONS]\n       qantrel --version\n\nCommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\nRun 'qantrel COMMAND --help' for a command's options. The password is read from\n"
                 "%s, or asked for without echo, or read as one line from a pipe; it is\n"
                 "never taken on the command line. Silent unless --interactive is given.\n"
                 "Options of every command: --log FILE (append the DLL's operation log to FILE),\n"
                 "--yes / --no (answer the tools library's questions without a box), --quiet\n"
                 "(print only the reason of a failure), --interactive.\n"
                 "Exit code: 0 success, 1 failure, 2 bad usage, 3 QANTREL.DLL not loaded.\n",
                 kPasswordVariable);
}

bool needsPassword(const Command& c)
{
    for (const char* text : c.texts)
        if (text == kPasswordSlot)
            return true;
    return false;
}

void printCommandHelp(const Command& c)
{
    std::printf("Usage: qantrel %s", c.name);
    for (const Option& o : c.options)
        std::printf(o.required ? " --%s %s" : " [--%s %s]", o.name, o.value);
    std::printf(" [--log FILE] [--yes|--no] [--quiet] [--interactive]\n\n%s (%s in QANTREL.DLL).\n",
                c.summary, c.exportName);
    if (c.note)
        std::printf("\n%s\n", c.note);
    std::printf("\nOptions:\n");
    for (const Option& o : c.options) {
        const std::string left = std::string(o.name) + " " + o.value;
        std::printf("  --%-18s %s%s\n", left.c_str(), o.help, o.required ? " (required)" : "");
    }
    std::printf("  --%-18s %s\n", "log FILE", "append the DLL's operation log to FILE (QANTREL_LOG)");
    std::printf("  --%-18s %s\n", "yes, --no", "answer every question of the tools library so (QANTREL_CONFIRM)");
    std::printf("  --%-18s %s\n", "quiet", "print only the reason of a failure on standard error");
    const bool version = std::strcmp(c.exportName, "DBTVER") == 0;
    std::printf("  --%-18s %s\n", "interactive",
                version ? "show a box when the tools library cannot be found" :
                          "show the DLL's progress window and message boxes");
    std::printf("  --%-18s %s\n", "help", "show this help");
    if (needsPassword(c))
        std::printf("\nThe password comes from %s, a prompt without echo, or one line piped in;\n"
                    "it is never taken on the command line and never printed.\n", kPasswordVariable);
}

int usageError(const char* command, const std::string& message)
{
    std::fprintf(stderr, "qantrel: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'qantrel %s--help'.\n", command ? (std::string(command) + " ").c_str() : "");
    return 2;
}

// Command names in any case: BACKUP, Backup and backup are the same command.
const Command* findCommand(const char* name)
{
    for (const Command& c : kCommands)
        if (lstrcmpiA(c.name, name) == 0)
            return &c;
    return nullptr;
}

// Why Windows could not load a library, in its own words.
std::string systemReason(DWORD error)
{
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                   sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason + " (error " + std::to_string(error) + ")";
}

// The file version of the QANTREL.DLL that would be loaded, or why there is none.
std::string dllVersion()
{
    HMODULE dll = LoadLibraryA("QANTREL.DLL");
    if (!dll)
        return "not found: " + systemReason(GetLastError());
    char path[MAX_PATH] = "";
    GetModuleFileNameA(dll, path, MAX_PATH);
    FreeLibrary(dll);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    std::vector<char> data(size ? size : 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        return std::string(path) + " (no version resource)";
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return std::string(text) + " (" + path + ")";
}

const Option* findOption(const Command& c, const std::string& name)
{
    for (const Option& o : c.options)
        if (name == o.name)
            return &o;
    return nullptr;
}

// The password: from the environment, else typed at the console without echo, else one
// line of standard input (a pipe in a batch file).
bool readPassword(std::string& password)
{
    if (const char* value = std::getenv(kPasswordVariable)) {
        password = value;
        return !password.empty();
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(input, &mode) != 0;
    if (console) {
        std::fprintf(stderr, "Password: ");
        SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT);
    }
    char line[512] = "";
    const bool got = std::fgets(line, sizeof line, stdin) != nullptr;
    if (console) {
        SetConsoleMode(input, mode);
        std::fprintf(stderr, "\n");
    }
    password = got ? line : "";
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    SecureZeroMemory(line, sizeof line);
    return !password.empty();
}

// ---- Following the operation log ----

// One line of the operation log: time, process, thread, export, kind, text (UTF-8).
struct LogLine {
    std::string process, thread, kind, text;
};

bool parseLine(const std::string& line, LogLine& out)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 5; ++i) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos)
            return false;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    out = { fields[1], fields[2], fields[4], line.substr(start) };
    return true;
}

// Prints a UTF-8 text on standard error in the console's code page (the ANSI code page
// when standard error is not a console).
void printError(const std::string& prefix, const std::string& utf8)
{
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                                    static_cast<int>(wide.size())));
    DWORD mode;
    const UINT codePage = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ? GetConsoleOutputCP() : CP_ACP;
    std::string text(wide.size() * 4 + 1, '\0');
    text.resize(WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0],
                                    static_cast<int>(text.size()), nullptr, nullptr));
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), text.c_str());
    std::fflush(stderr);
}

// Reads the lines this thread's calls add to the log, from where the file ended when it
// started; shows the tools library's messages as they come and keeps the reason of a failure.
class LogFollower
{
public:
    LogFollower(const std::string& path, bool showMessages)
        : path_(path), showMessages_(showMessages), process_(std::to_string(GetCurrentProcessId())),
          thread_(std::to_string(GetCurrentThreadId()))
    {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
            offset_ = data.nFileSizeLow;
    }

    void start()
    {
        worker_ = std::thread([this] {
            while (!stop_) {
                poll();
                Sleep(50);
            }
        });
    }

    // The rest of the log once the call has returned.
    void finish()
    {
        stop_ = true;
        if (worker_.joinable())
            worker_.join();
        poll();
    }

    // The first refusal, failure or error the tools library reported: the reason of a failure.
    const std::string& reason() const { return reason_; }

private:
    void poll()
    {
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        LONG high = 0;
        SetFilePointer(file, static_cast<LONG>(offset_), &high, FILE_BEGIN);
        char buffer[8192];
        DWORD n = 0;
        while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            pending_.append(buffer, n);
            offset_ += n;
        }
        CloseHandle(file);
        for (size_t end; (end = pending_.find("\r\n")) != std::string::npos; pending_.erase(0, end + 2))
            take(pending_.substr(pending_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0, end));
    }

    void take(const std::string& raw)
    {
        LogLine line;
        if (!parseLine(raw, line) || line.process != process_ || line.thread != thread_)
            return;
        if (showMessages_ && line.kind == "message")
            printError("  ", line.text);
        if (reason_.empty() && (line.kind == "refused" || line.kind == "failed" || line.kind == "error"))
            reason_ = line.text;
    }

    std::string path_;
    bool showMessages_;
    std::string process_, thread_;
    unsigned long offset_ = 0;
    std::string pending_, reason_;
    std::atomic<bool> stop_{ false };
    std::thread worker_;
};

// The log the DLL writes for this run: --log FILE, else QANTREL_LOG, else a private file.
std::string chooseLog(const std::string& given, bool& isPrivate)
{
    isPrivate = false;
    if (!given.empty())
        return given;
    char value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QANTREL_LOG", value, sizeof value);
    if (n > 0 && n < sizeof value)
        return value;
    char folder[MAX_PATH], file[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "qan", 0, file))
        return "";
    isPrivate = true;
    return file;
}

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

int callExport(FARPROC proc, const Command& c, const std::vector<const char*>& t, unsigned option,
               int interactive)
{
    switch (t.size()) {
    case 2: return as<Texts2>(proc)(t[0], t[1], interactive);
    case 4: return as<Texts4>(proc)(t[0], t[1], t[2], t[3], interactive);
    case 5: return as<Texts5>(proc)(t[0], t[1], t[2], t[3], t[4], interactive);
    case 6: return as<Texts6>(proc)(t[0], t[1], t[2], t[3], t[4], t[5], interactive);
    case 7:
        if (c.takesUnloadOption)
            return as<Unload>(proc)(t[0], t[1], t[2], t[3], t[4], t[5], t[6], option, interactive);
        break;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "/?" || first == "help") {
        printUsage(stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("qantrel.exe %s\nQANTREL.DLL %s\n", kVersion, dllVersion().c_str());
        return 0;
    }
    const Command* command = findCommand(argv[1]);
    if (!command)
        return usageError(nullptr, "unknown command '" + first + "'");

    std::map<std::string, std::string> values;
    int interactive = 0;
    bool quiet = false;
    std::string confirm, logFile;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            printCommandHelp(*command);
            return 0;
        }
        for (const char* flag : { "--help", "--interactive", "--quiet", "--yes", "--no" })
            if (arg.rfind(std::string(flag) + "=", 0) == 0)
                return usageError(command->name, "option '" + std::string(flag) + "' takes no value");
        if (arg == "--interactive") {
            interactive = 1;
            continue;
        }
        if (arg == "--quiet") {
            quiet = true;
            continue;
        }
        if (arg == "--yes" || arg == "--no") {
            if (!confirm.empty() && confirm != arg.substr(2))
                return usageError(command->name, "--yes and --no exclude each other");
            confirm = arg.substr(2);
            continue;
        }
        if (arg.rfind("--", 0) != 0)
            return usageError(command->name, "unexpected argument '" + arg + "'");
        std::string name = arg.substr(2), value;
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usageError(command->name, "option '--" + name + "' needs a value");
        }
        if (name == "log") {
            if (value.empty())
                return usageError(command->name, "option '--log' needs a file");
            logFile = value;
            continue;
        }
        if (name == "password")
            return usageError(command->name, "the password is not taken on the command line; set " +
                                                 std::string(kPasswordVariable));
        if (!findOption(*command, name))
            return usageError(command->name, "unknown option '--" + name + "'");
        if (values.count(name))
            return usageError(command->name, "option '--" + name + "' given twice");
        values[name] = value;
    }
    std::string missing;
    for (const Option& o : command->options)
        if (o.required && values[o.name].empty())
            missing += std::string(missing.empty() ? "--" : ", --") + o.name;
    if (!missing.empty())
        return usageError(command->name, "missing " + missing);

    unsigned option = 0;
    if (command->takesUnloadOption && !values["unload-option"].empty()) {
        char* end = nullptr;
        option = static_cast<unsigned>(std::strtoul(values["unload-option"].c_str(), &end, 0));
        if (*end)
            return usageError(command->name, "--unload-option takes a number");
    }

    std::string password;
    if (needsPassword(*command) && !readPassword(password))
        return usageError(command->name, std::string("no password: set ") + kPasswordVariable +
                                             " or type it at the prompt");

    const std::string self = std::string("qantrel ") + command->name + ": ";
    HMODULE dll = LoadLibraryA("QANTREL.DLL");
    if (!dll) {
        std::fprintf(stderr, "%scannot load QANTREL.DLL: %s\n", self.c_str(), systemReason(GetLastError()).c_str());
        return 3;
    }
    FARPROC proc = GetProcAddress(dll, command->exportName);
    if (!proc) {
        std::fprintf(stderr, "%sthe QANTREL.DLL found has no %s: %s\n", self.c_str(), command->exportName,
                     systemReason(GetLastError()).c_str());
        FreeLibrary(dll);
        return 3;
    }
    if (!confirm.empty())
        SetEnvironmentVariableA("QANTREL_CONFIRM", confirm.c_str());
    bool privateLog = false;
    const std::string log = chooseLog(logFile, privateLog);
    if (!log.empty())
        SetEnvironmentVariableA("QANTREL_LOG", log.c_str());
    LogFollower follower(log, !interactive && !quiet);
    if (!log.empty())
        follower.start();

    int result;
    bool failed;
    if (std::strcmp(command->exportName, "DBTVER") == 0) {
        result = as<Version>(proc)(interactive);
        follower.finish();
        std::printf("%d (0x%08X)\n", result, static_cast<unsigned>(result));
        failed = result == 0;
        result = failed ? 1 : 0;
    } else {
        std::vector<const char*> texts;
        for (const char* name : command->texts)
            texts.push_back(name == kPasswordSlot ? password.c_str() : values[name].c_str());
        result = callExport(proc, *command, texts, option, interactive);
        follower.finish();
        failed = result != 0;
        std::printf("%s%s (%s)\n", self.c_str(), failed ? "failed" : "succeeded", command->exportName);
        if (std::strcmp(command->exportName, "RESTOREDB") == 0)
            std::printf("%sthe backup request was sent with flag bit 6 clear; nothing was copied back\n",
                        self.c_str());
    }
    std::fflush(stdout);
    if (failed && !follower.reason().empty())
        printError(self, follower.reason());
    SecureZeroMemory(&password[0], password.size());
    FreeLibrary(dll);
    if (privateLog)
        DeleteFileA(log.c_str());
    return result;
}
