/*
 * Starts programs as child processes, gathers what they print and how they end, and keeps the
 * files and folders the tests work on. runQantrel builds a command line for runCommand, which
 * feeds pipes and polls them until the child ends, while runInConsole goes through a pseudo
 * console and a host program that leaves the screen in a file. Exit codes 995 to 999 are set here
 * when a run could not be made or had to be ended. Strings are UTF-8 inside and turn wide just
 * before a Windows call. Where Windows calls cannot handle a link under Wine, the Unix tools ln
 * and rm take over, and their effect is awaited by polling.
 */
#include "cli_harness.h"

#include <algorithm>
#include <thread>

#ifndef PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
// Headers that already know the attribute keep their own definition; this one serves those that
// lack it.
#define PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE 0x00020016
#endif

namespace {

// Goes through UTF-16, as Windows has no direct conversion between two code pages. The buffers are
// sized for the worst case and then cut to what was written: a byte gives at most one UTF-16 unit,
// and a unit at most three UTF-8 bytes, so four per unit is enough. With code page 1252, the one
// byte E9 becomes one unit and then the two bytes C3 A9.
std::string convert(const std::string& bytes, UINT from, UINT to)
{
    // The Windows call refuses a length of zero, so empty text returns before it.
    if (bytes.empty())
        return bytes;
    std::wstring w(bytes.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(from, 0, bytes.data(), static_cast<int>(bytes.size()), &w[0],
                                 static_cast<int>(w.size())));
    std::string out(w.size() * 4 + 1, '\0');
    out.resize(WideCharToMultiByte(to, 0, w.data(), static_cast<int>(w.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

// Serves files and pipes alike. A file ends with a read of zero bytes, a pipe with a failing read
// once its last write end is closed; until then this blocks.
std::string readAll(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    return text;
}

// Reads what is there now, without waiting for more.
void readAvailable(HANDLE pipe, std::string& text)
{
    DWORD available = 0;
    // The peek tells how many bytes are waiting, and the read asks for just that many, so it does
    // not block. The loop goes round again for bytes that came in meanwhile, and stops when none
    // wait or the pipe is broken.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available) {
        std::string buffer(available, '\0');
        DWORD n = 0;
        if (!ReadFile(pipe, &buffer[0], available, &n, nullptr))
            return;
        text.append(buffer, 0, n);
    }
}

// The output of a process until it ends. Not until the pipes close: a helper that Wine
// starts on the way (its desktop's explorer.exe) may inherit them and keep them open.
void readUntilExit(HANDLE process, HANDLE out, HANDLE err, std::string& outText, std::string& errText)
{
    for (DWORD waited = 0;; waited += 5) {
        // The end is looked at before the pipes are read, so a process seen as ended has already
        // written everything, and the two reads below still collect its last output. The other way
        // round, text written between the read and the check would be lost.
        const bool ended = WaitForSingleObject(process, waited < 30000 ? 5 : 0) == WAIT_OBJECT_0;
        readAvailable(out, outText);
        readAvailable(err, errText);
        if (ended || waited >= 30000)
            return;
    }
}

// What a failure shows of a run the harness ended: its exit code is the harness's, not the
// program's.
const char kKilledNote[] =
    "\n[the test harness killed this run: it had not ended after 30 s; exit 998 is the harness's code, not the "
    "program's]\n";

// Takes over both handles: they are closed on return, and the caller must not use the structure's
// handles again.
DWORD waitAndClose(PROCESS_INFORMATION& process, bool& killed)
{
    killed = WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0;
    if (killed) {
        TerminateProcess(process.hProcess, 998);
        // TerminateProcess only asks for the end. Without this wait the exit code could still be
        // read as that of a running process.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

// GoogleTest's shard index, when ctest runs the tests in shards: empty otherwise.
std::string shardIndex()
{
    char index[16];
    const DWORD length = GetEnvironmentVariableA("GTEST_SHARD_INDEX", index, sizeof index);
    // The call returns 0 for an unset variable and the size it needs when the buffer is too small,
    // so both cases give an empty index instead of a broken one.
    return length && length < sizeof index ? std::string(index, length) : std::string();
}

// Under Wine: rm with its options on the name, which Windows may not see. rm removes its
// operands in order, and a Unix program's handle tells nothing of its end: a marker file
// named after it shows when it is done. Wine splits a Unix command line at blanks, so a name
// with one is left alone. False when the name was not removed.
bool removeByUnix(const std::string& path, const char* options)
{
    const std::string marker = path + ".removing";
    writeFile(marker, "");
    const std::string unixName = unixPath(path), unixMarker = unixPath(marker);
    // Outside Wine unixPath gives an empty name, so no rm is started there. The root is refused
    // because the options may be -rf, and a blank or quote would make Wine split the name into
    // other operands.
    const bool plain = !unixName.empty() && !unixMarker.empty() && unixName != "/" &&
                       (unixName + unixMarker).find_first_of(" \t\"'") == std::string::npos;
    if (!plain || !runUnix(L"Z:\\bin\\rm", "/bin/rm " + std::string(options) + " " + unixName + " " + unixMarker)) {
        DeleteFileW(wide(marker).c_str());
        return false;
    }
    // Up to 400 looks with 5 ms between them, about two seconds; a marker still there after that
    // counts as failure.
    for (int i = 0; i < 400 && exists(marker); ++i)
        Sleep(5);
    return !exists(marker);
}

}  // namespace

std::string kitFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    // The result has no backslash at its end: C:\kit\tests.exe gives C:\kit, and callers add their
    // own.
    return p.substr(0, p.rfind('\\'));
}

std::string workFolder()
{
    // Worked out and created on the first call only; later calls return the same path. Code page
    // 1252 with shard 2 gives work-cp1252-shard2. A folder left by an earlier run is kept with its
    // contents, which is why tests take their folders from freshFolder.
    static const std::string folder = [] {
        const std::string shard = shardIndex();
        const std::string path = kitFolder() + "\\work-cp" + std::to_string(GetACP()) +
                                 (shard.empty() ? "" : "-shard" + shard);
        CreateDirectoryW(wide(path).c_str(), nullptr);
        return path;
    }();
    return folder;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text, so a caller that must tell the two apart
    // asks exists first. Sharing everything lets the file be read while another program still has
    // it open for writing.
    std::string text;
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    text = readAll(file);
    CloseHandle(file);
    return text;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // An existing file is replaced from its first byte, not appended to. The folder must already
    // be there.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// What Windows cannot see, removed. Under Wine a Unix link whose target is gone has no
// attributes, is listed by no search and opened by no call, yet it keeps its folder from
// being removed and its name from being made again: a name that cannot be made though
// nothing is there, or a folder that stays not empty once all it shows is gone, goes by
// Unix's rm, which removes a link itself and never what it points to.
void removeTree(const std::string& path)
{
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Making the folder is a probe. If it succeeds, nothing was there and the probe is taken
        // away again; if the name is said to exist although it has no attributes, it is a hidden
        // link. Other errors, such as a missing parent folder, mean there is nothing to remove.
        if (CreateDirectoryW(name.c_str(), nullptr))
            RemoveDirectoryW(name.c_str());
        else if (GetLastError() == ERROR_ALREADY_EXISTS)
            removeByUnix(path, "-f");
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A read-only file cannot be deleted until that attribute is cleared.
        SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(name.c_str());
        return;
    }
    // This must come before the loop below: going into a directory link would delete what its
    // target holds.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        removeLink(path);
        return;
    }
    // The names are collected and the search is closed before the first removal, so deleting does
    // not disturb the listing.
    for (const std::string& entry : folderNames(path))
        removeTree(path + "\\" + entry);
    if (!RemoveDirectoryW(name.c_str()) && GetLastError() == ERROR_DIR_NOT_EMPTY)
        removeByUnix(path, "-rf");
}

void removeUnixLink(const std::string& link) { removeByUnix(link, "-f"); }

std::string freshFolder(const std::string& name)
{
    const std::string path = workFolder() + "\\" + name;
    removeTree(path);
    CreateDirectoryW(wide(path).c_str(), nullptr);
    return path;
}

// A folder that is missing or cannot be searched gives an empty list. The order a search returns
// depends on the file system, so the names are sorted to make comparisons stable.
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = utf8(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string utf8FromAnsi(const std::string& ansi) { return convert(ansi, CP_ACP, CP_UTF8); }
std::string ansiFromUtf8(const std::string& text) { return convert(text, CP_UTF8, CP_ACP); }

std::wstring wide(const std::string& text)
{
    std::wstring w(text.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &w[0],
                                 static_cast<int>(w.size())));
    return w;
}

std::string utf8(const std::wstring& w)
{
    std::string out(w.size() * 4 + 1, '\0');
    out.resize(WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

// Nothing inside is escaped, so the argument must hold no quote and should not end in a backslash,
// which common argument parsing would join to the closing quote.
std::string quote(const std::string& arg) { return "\"" + arg + "\""; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProgramRun runCommand(const std::string& commandLine, const RunOptions& options)
{
    const std::string where = options.where.empty() ? kitFolder() : options.where;
    // CreateProcessW may write into its command line, so it needs a buffer that can be changed.
    std::wstring command = wide(commandLine);
    std::wstring block = environmentBlock(options.env);

    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    CreatePipe(&inRead, &inWrite, &inherit, 0);
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    // The pipes were made inheritable at both ends, and the harness's ends are withdrawn here. A
    // child that inherited the write end of its own input would never see that input end.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Set even when no handles are filled in: the child then starts with null standard handles
    // instead of some default.
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (!options.noStandardHandles) {
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
    }
    PROCESS_INFORMATION process = {};
    ProgramRun run;
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE,
                                        (options.detached ? DETACHED_PROCESS : 0) | CREATE_UNICODE_ENVIRONMENT,
                                        &block[0], wide(where).c_str(), &startup, &process);
    // The child holds its own copies of these ends by now, and the harness has no use for them.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        run.exitCode = 999;
        for (HANDLE h : { inWrite, outRead, errRead })
            CloseHandle(h);
        return run;
    }
    DWORD written = 0;
    WriteFile(inWrite, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
    // Closing the write end is what tells the child that its input is over. With inputStaysOpen it
    // happens only after readUntilExit, so a program that reads to the end of its input has to
    // cope without one.
    if (!options.inputStaysOpen)
        CloseHandle(inWrite);
    std::string rawOut;
    readUntilExit(process.hProcess, outRead, errRead, rawOut, run.rawErr);
    if (options.inputStaysOpen)
        CloseHandle(inWrite);
    bool killed = false;
    run.exitCode = waitAndClose(process, killed);
    CloseHandle(outRead);
    CloseHandle(errRead);
    run.out = utf8FromAnsi(rawOut);
    run.err = utf8FromAnsi(run.rawErr);
    // The note goes into the converted text only; rawErr stays exactly what the program wrote.
    if (killed)
        run.err += kKilledNote;
    return run;
}

ProgramRun runQantrel(const std::vector<std::string>& args, const RunOptions& options)
{
    const std::string where = options.where.empty() ? kitFolder() : options.where;
    // The folder chosen in the options supplies the program as well as its working folder, so a
    // test can run a copy placed elsewhere. Each argument is quoted, so one with blanks stays
    // whole and an empty one still arrives.
    std::string command = quote(where + "\\qantrel.exe");
    for (const std::string& a : args)
        command.append(" ").append(quote(a));
    return runCommand(command, options);
}

DWORD runInConsole(UINT codePage, const std::string& commandLine, const RunOptions& options, std::string& screen)
{
    typedef HRESULT(WINAPI * CreatePseudoConsoleFn)(COORD, HANDLE, HANDLE, DWORD, void**);
    typedef void(WINAPI * ClosePseudoConsoleFn)(void*);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Looked up at run time because a Windows without pseudo consoles does not export these
    // functions; linking to them would keep the test program from starting there. Such a system
    // gives 997.
    auto create = reinterpret_cast<CreatePseudoConsoleFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
    auto close = reinterpret_cast<ClosePseudoConsoleFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
    if (!create || !close)
        return 997;
    HANDLE inRead, inWrite, outRead, outWrite;
    CreatePipe(&inRead, &inWrite, nullptr, 0);
    CreatePipe(&outRead, &outWrite, nullptr, 0);
    void* console = nullptr;
    if (FAILED(create(COORD{ 200, 60 }, inRead, outWrite, 0, &console)))
        return 996;
    CloseHandle(inRead);
    CloseHandle(outWrite);
    // The console's own rendering is read and dropped: the screen file is what counts.
    std::thread drain([outRead] { readAll(outRead); });

    SIZE_T size = 0;
    // This first call is expected to fail: it only reports how many bytes the list needs. The
    // second call fills the buffer, which must outlive the process creation.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> list(size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console, nullptr,
                              nullptr);
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    // With the flag set and the handles left null, the host does not pick up the test's own
    // redirected output. It opens the console by name instead.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.lpAttributeList = attributes;

    const std::string screenFile = workFolder() + "\\console-screen.txt";
    // A screen left by an earlier run would otherwise be read as this run's if the host failed
    // before writing its own.
    DeleteFileW(wide(screenFile).c_str());
    // The host skips three words (itself, the code page and the screen file) and runs the rest as
    // given, so commandLine is appended without quotes around it.
    std::wstring command = wide(quote(kitFolder() + "\\qantrel_console_host.exe") + " " + std::to_string(codePage) +
                                " " + quote(screenFile) + " " + commandLine);
    std::wstring block = environmentBlock(options.env);
    const std::string where = options.where.empty() ? kitFolder() : options.where;
    PROCESS_INFORMATION process = {};
    DWORD code = 995;
    bool killed = false;
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE,
                       EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, &block[0], wide(where).c_str(),
                       &startup.StartupInfo, &process))
        code = waitAndClose(process, killed);
    DeleteProcThreadAttributeList(attributes);
    // The order matters: closing the console ends its output pipe, which lets readAll return in
    // the drain thread. Joining first would wait forever, and outRead may be closed only once that
    // thread is done with it.
    close(console);
    drain.join();
    CloseHandle(inWrite);
    CloseHandle(outRead);
    screen = readFile(screenFile);
    if (killed)
        screen += kKilledNote;
    return code;
}

std::string said(const ProgramRun& run)
{
    return "exit " + std::to_string(run.exitCode) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

// The test's environment without its QANTREL_ settings, with the run's additions.
std::wstring environmentBlock(const std::vector<std::string>& additions)
{
    // Windows expects each setting ended by a null and one more null after the last: A=1, null,
    // B=2, null, null. The prefix is compared without regard to case, as Windows treats variable
    // names.
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (wchar_t* p = strings; *p; p += wcslen(p) + 1)
        if (_wcsnicmp(p, L"QANTREL_", 8) != 0)
            block.append(p).push_back(L'\0');
    FreeEnvironmentStringsW(strings);
    for (const std::string& e : additions)
        block.append(wide(e)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Under Wine: a path's Unix name, and a Unix program run with Unix arguments. Wine makes no
// Windows links; a Unix one shows there as a folder with a reparse point.
std::string unixPath(const std::string& path)
{
    typedef char*(CDECL * UnixName)(const wchar_t*);
    // Only Wine's kernel32 exports this function, so an empty result also tells callers that they
    // are not under Wine. The name comes from the process heap and is the caller's to free.
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(wide(path).c_str()) : nullptr;
    const std::string result = name ? name : "";
    if (name)
        HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Wine hands the words to the Unix program split at blanks, quotes and all.
bool runUnix(const wchar_t* program, const std::string& commandLine)
{
    std::wstring line = wide(commandLine);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    bool killed = false;
    waitAndClose(process, killed);
    return true;
}

namespace {

bool isLink(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    // A missing path has all attribute bits set, so it must be ruled out before the reparse bit is
    // tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A Unix program's handle tells nothing of its end: wait for what it does to show.
bool becomes(bool wanted, const std::string& path)
{
    // Polls for about two seconds at most, then answers from one last look.
    for (int i = 0; i < 400 && isLink(path) != wanted; ++i)
        Sleep(5);
    return isLink(path) == wanted;
}

}  // namespace

bool makeDirectoryLink(const std::string& link, const std::string& target)
{
    // Success counts only if a link really shows at the name; otherwise ln gets its turn. On that
    // route neither path may hold a blank, as the command line is split there.
    if (CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && isLink(link))
        return true;
    const std::string unixTarget = unixPath(target), unixLink = unixPath(link);
    return !unixTarget.empty() && !unixLink.empty() &&
           runUnix(L"Z:\\bin\\ln", "/bin/ln -s " + unixTarget + " " + unixLink) && becomes(true, link);
}

void removeLink(const std::string& link)
{
    // A directory link goes by the first call and a file link by the second; both remove the link
    // and leave its target alone. The rm below runs without -r, so it refuses a real folder.
    if (RemoveDirectoryW(wide(link).c_str()) || DeleteFileW(wide(link).c_str()))
        return;
    const std::string unixLink = unixPath(link);
    if (!unixLink.empty() && runUnix(L"Z:\\bin\\rm", "/bin/rm " + unixLink))
        becomes(false, link);
}

PROCESS_INFORMATION startQantrel(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::wstring block = environmentBlock(env);
    std::string command = quote(kitFolder() + "\\qantrel.exe");
    for (const std::string& a : args)
        command.append(" ").append(quote(a));
    std::wstring line = wide(command);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // No handles are inherited, so the child keeps none of the test's pipes or files open while it
    // runs on.
    CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                   &block[0], wide(kitFolder()).c_str(), &startup, &process);
    return process;
}

DWORD waitFor(PROCESS_INFORMATION& process)
{
    // This value stays when startQantrel could not start the program: its handles are then null,
    // the calls below fail, and 999 is returned.
    DWORD code = 999;
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 998);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}
