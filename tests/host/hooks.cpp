// Redirects QANTREL.DLL's imports of the platform calls the tests watch, and records them.
#include "harness.h"
#include "imports.h"

#include <cstring>
#include <set>

#include <tlhelp32.h>

namespace {

decltype(&LoadLibraryA) realLoadLibraryA;
decltype(&FreeLibrary) realFreeLibrary;
decltype(&GetProcAddress) realGetProcAddress;
decltype(&HeapAlloc) realHeapAlloc;
decltype(&HeapFree) realHeapFree;
decltype(&MessageBoxW) realMessageBoxW;
decltype(&MessageBoxA) realMessageBoxA;
decltype(&ShowWindow) realShowWindow;
decltype(&SetWindowTextW) realSetWindowTextW;
decltype(&SetWindowTextA) realSetWindowTextA;
decltype(&SetDlgItemTextW) realSetDlgItemTextW;
decltype(&SetDlgItemTextA) realSetDlgItemTextA;
decltype(&CreateDialogParamW) realCreateDialogParamW;
decltype(&CreateDialogParamA) realCreateDialogParamA;

std::vector<HMODULE> g_standins;

void record(Event e)
{
    if (!g_host.recording)
        return;
    e.thread = GetCurrentThreadId();
    if (e.kind != "load" && e.kind != "free")
        e.window = moduleWindow();
    std::lock_guard<std::mutex> guard(g_host.lock);
    g_host.events.push_back(std::move(e));
}

bool isStandin(HMODULE module)
{
    for (HMODULE m : g_standins)
        if (m == module)
            return true;
    return false;
}

HMODULE WINAPI hookLoadLibraryA(LPCSTR name)
{
    HMODULE loaded = nullptr;
    if (g_host.libraryMissing)
        SetLastError(ERROR_MOD_NOT_FOUND);
    else
        loaded = realLoadLibraryA(g_host.variant.empty() ? name : g_host.variant.c_str());
    if (loaded) {
        ++g_host.loads;
        const int now = ++g_host.loaded;
        int most = g_host.mostLoaded;
        while (now > most && !g_host.mostLoaded.compare_exchange_weak(most, now)) {
        }
    }
    Event e;
    e.kind = "load";
    e.name = name ? name : "<null>";
    e.result = loaded != nullptr;
    record(e);
    return loaded;
}

BOOL WINAPI hookFreeLibrary(HMODULE module)
{
    if (isStandin(module)) {
        ++g_host.frees;
        --g_host.loaded;
        Event e;
        e.kind = "free";
        record(e);
    }
    const BOOL freed = realFreeLibrary(module);
    SetLastError(kHostLastError + 1);  // as a loader that leaves a value of its own
    return freed;
}

FARPROC WINAPI hookGetProcAddress(HMODULE module, LPCSTR name)
{
    FARPROC found = realGetProcAddress(module, name);
    if (isStandin(module)) {
        Event e;
        e.kind = "getproc";
        e.name = name;
        e.result = found != nullptr;
        record(e);
    }
    return found;
}

LPVOID WINAPI hookHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (g_host.allocationsBeforeFailure >= 0 && g_host.allocationsBeforeFailure-- == 0)
        return nullptr;
    LPVOID block = realHeapAlloc(heap, flags, bytes);
    if (block) {
        std::lock_guard<std::mutex> guard(g_host.heapLock);
        g_host.liveBlocks[block] = bytes;
    }
    return block;
}

// A block the module frees must not still hold the password, narrow or as UTF-16: its
// strings and its wide copies of texts wipe on release.
BOOL WINAPI hookHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    {
        std::lock_guard<std::mutex> guard(g_host.heapLock);
        auto live = g_host.liveBlocks.find(block);
        if (live != g_host.liveBlocks.end()) {
            if (holdsPassword(block, live->second))
                ++g_host.passwordFreed;
            g_host.liveBlocks.erase(live);
        }
    }
    const BOOL freed = realHeapFree(heap, flags, block);
    SetLastError(kHostLastError + 2);
    return freed;
}

// What the module handed to the platform as wide text, and where it lay: a copy on the
// stack must be wiped when the call is over.
void noteShownCopy(const wchar_t* text)
{
    if (!text || !g_host.recording)
        return;
    std::lock_guard<std::mutex> guard(g_host.lock);
    g_host.shownCopies.push_back({ text, wcslen(text) });
}

// An ANSI function the module should no longer call: what it shows is what Windows would
// show, the bytes read by the system's ANSI code page.
void noteAnsiCall(const char* function)
{
    std::lock_guard<std::mutex> guard(g_host.lock);
    g_host.ansiCalls.push_back(function);
}

int answerBox(const std::wstring& text, const std::wstring& title, UINT style, HWND owner)
{
    Event e;
    e.kind = "box";
    e.wideText = text;
    e.wideTitle = title;
    e.name = gbk(text);
    e.title = gbk(title);
    e.value = static_cast<long>(style);
    e.owner = owner;
    record(e);
    SetLastError(kHostLastError + 3);
    if (g_host.onBox)
        g_host.onBox(e);
    std::lock_guard<std::mutex> guard(g_host.lock);
    if (!g_host.answers.empty()) {
        const int answer = g_host.answers.front();
        g_host.answers.pop_front();
        return answer;
    }
    return (style & MB_YESNO) ? g_host.questionAnswer : IDOK;
}

// Boxes are answered here and never opened: a real one would wait for a person.
int WINAPI hookMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR title, UINT style)
{
    noteShownCopy(text);
    noteShownCopy(title);
    return answerBox(text ? text : L"", title ? title : L"", style, owner);
}

int WINAPI hookMessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style)
{
    noteAnsiCall("MessageBoxA");
    return answerBox(wide(text ? text : "", CP_ACP), wide(title ? title : "", CP_ACP), style, owner);
}

BOOL WINAPI hookShowWindow(HWND window, int command)
{
    Event e;
    e.kind = "show";
    e.value = command;
    const BOOL result = realShowWindow(window, command);
    record(e);  // after the call, so the snapshot shows its effect
    if (g_host.onShow)
        g_host.onShow();
    return result;
}

void recordCaption(HWND window)
{
    Event e;
    e.kind = "caption";
    e.wideText = windowText(window);
    e.name = gbk(e.wideText);
    record(e);
}

// The caption as the window holds it afterwards: an ANSI window would have lost what its
// code page lacks.
BOOL WINAPI hookSetWindowTextW(HWND window, LPCWSTR text)
{
    noteShownCopy(text);
    const BOOL result = realSetWindowTextW(window, text);
    recordCaption(window);
    return result;
}

BOOL WINAPI hookSetWindowTextA(HWND window, LPCSTR text)
{
    noteAnsiCall("SetWindowTextA");
    const BOOL result = realSetWindowTextA(window, text);
    recordCaption(window);
    return result;
}

BOOL WINAPI hookSetDlgItemTextW(HWND dialog, int item, LPCWSTR text)
{
    noteShownCopy(text);
    return realSetDlgItemTextW(dialog, item, text);
}

BOOL WINAPI hookSetDlgItemTextA(HWND dialog, int item, LPCSTR text)
{
    noteAnsiCall("SetDlgItemTextA");
    return realSetDlgItemTextA(dialog, item, text);
}

HWND WINAPI hookCreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    if (g_host.failCreateDialog) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // as on a desktop out of heap
        return nullptr;
    }
    return realCreateDialogParamW(instance, name, parent, proc, param);
}

HWND WINAPI hookCreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    noteAnsiCall("CreateDialogParamA");
    if (g_host.failCreateDialog) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return realCreateDialogParamA(instance, name, parent, proc, param);
}

// Points the module's import of function at hook; false when the module does not import it.

// The names the module imports from one DLL.
std::vector<std::string> importedNames(HMODULE module, const char* dll)
{
    std::vector<std::string> names;
    auto* base = reinterpret_cast<uint8_t*>(module);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<char*>(base + imp->Name), dll) != 0)
            continue;
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
             thunk->u1.AddressOfData; ++thunk)
            if (!IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal))
                names.push_back(reinterpret_cast<char*>(
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name));
    }
    return names;
}

std::set<std::string> g_watched;

// The wide functions are how the module shows text, so each must be imported: otherwise the
// module shows it through something unwatched, and a real box would open and wait. An ANSI
// one is watched (and named after the test) only while the module still imports it.
enum Need { kImported, kIfImported };

template <typename Fn>
void watch(const char* dll, const char* function, Fn hook, Fn* original, Need need = kImported)
{
    if (patchImport(g_host.qantrel, dll, function, hook, original))
        g_watched.insert(function);
    else if (need == kImported)
        g_host.unwatched.push_back(std::string(function) + " is not imported, so its replacement goes unwatched");
}

// Any other USER32 function that opens a box or a dialog, or sets a window's text.
void findUnwatchedImports()
{
    const char* const kinds[] = { "MessageBox", "DialogBox", "CreateDialog", "SetWindowText", "SetDlgItemText" };
    for (const std::string& name : importedNames(g_host.qantrel, "USER32.dll"))
        for (const char* kind : kinds)
            if (name.rfind(kind, 0) == 0 && !g_watched.count(name))
                g_host.unwatched.push_back(name + " is imported but not watched");
}

void recordFromStandin(const StandinEvent* reported)
{
    Event e;
    switch (reported->kind) {
    case kEvEntry:
        e.kind = "entry";
        e.name = kStandinEntryNames[reported->entry];
        if (reported->bytes)
            e.bytes.assign(reported->bytes, reported->bytes + reported->size);
        break;
    case kEvText:
        e.kind = "text";
        e.title = kStandinEntryNames[reported->entry];
        e.value = reported->offset;
        e.nullText = reported->text == nullptr;
        if (reported->text)
            e.name.assign(reported->text, strnlen(reported->text, 256));
        e.terminated = reported->terminated != 0;
        break;
    case kEvCallback:
        e.kind = "callback";
        e.title = kStandinEntryNames[reported->entry];
        e.value = reported->offset;
        e.result = reported->result;
        e.popped = reported->popped;
        break;
    }
    record(e);
}

// Without the journal nothing but the counter is touched, not even the stack below: a test
// may read what a callback left in its dead frames.
void reportFromStandin(const StandinEvent* reported)
{
    if (reported->kind == kEvEntry)
        ++g_host.entryCalls[reported->entry];
    if (g_host.recording && g_host.standinJournal)
        recordFromStandin(reported);
}

void hostAction(int tag)
{
    if (g_host.onHostAction)
        g_host.onHostAction(tag);
}

BOOL CALLBACK findModuleWindow(HWND window, LPARAM param)
{
    auto* found = reinterpret_cast<HWND*>(param);
    if (reinterpret_cast<HMODULE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)) == g_host.qantrel) {
        *found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

WindowState moduleWindow()
{
    WindowState state;
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findModuleWindow, reinterpret_cast<LPARAM>(&window));
    if (!window)
        return state;
    state.exists = true;
    state.visible = IsWindowVisible(window) != FALSE;
    state.unicode = IsWindowUnicode(window) != FALSE;
    GetWindowRect(window, &state.rect);
    state.wideCaption = windowText(window);
    state.caption = gbk(state.wideCaption);
    state.wideText = windowText(GetDlgItem(window, 1000));
    state.text = gbk(state.wideText);
    return state;
}

std::vector<HMODULE>& standinModules() { return g_standins; }

LoadEffects g_loadEffects;

namespace {

struct ProcessCounts {
    int threads = 0;
    int modules = 0;
    int windows = 0;
};

BOOL CALLBACK countWindow(HWND, LPARAM param)
{
    ++*reinterpret_cast<int*>(param);
    return TRUE;
}

ProcessCounts processCounts()
{
    ProcessCounts counts;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD | TH32CS_SNAPMODULE, GetCurrentProcessId());
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof thread;
    for (BOOL ok = Thread32First(snapshot, &thread); ok; ok = Thread32Next(snapshot, &thread))
        counts.threads += thread.th32OwnerProcessID == GetCurrentProcessId();
    MODULEENTRY32 module = {};
    module.dwSize = sizeof module;
    for (BOOL ok = Module32First(snapshot, &module); ok; ok = Module32Next(snapshot, &module)) {
        ++counts.modules;
        if (getenv("QANTREL_LIST_MODULES"))
            fprintf(stderr, "module %s\n", module.szModule);
    }
    CloseHandle(snapshot);
    EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&counts.windows));
    return counts;
}

}  // namespace

void installHost()
{
    processCounts();  // the first window call loads Wine's theming library: not the module's doing
    const ProcessCounts before = processCounts();
    g_host.qantrel = LoadLibraryA("QANTREL.DLL");
    const ProcessCounts after = processCounts();
    g_loadEffects.threadsAdded = after.threads - before.threads;
    g_loadEffects.modulesAdded = after.modules - before.modules;
    g_loadEffects.windowsAdded = after.windows - before.windows;
    if (!g_host.qantrel) {
        fprintf(stderr, "cannot load QANTREL.DLL\n");
        exit(2);
    }
    watch("KERNEL32.dll", "LoadLibraryA", &hookLoadLibraryA, &realLoadLibraryA);
    watch("KERNEL32.dll", "FreeLibrary", &hookFreeLibrary, &realFreeLibrary);
    watch("KERNEL32.dll", "GetProcAddress", &hookGetProcAddress, &realGetProcAddress);
    watch("KERNEL32.dll", "HeapAlloc", &hookHeapAlloc, &realHeapAlloc);
    watch("KERNEL32.dll", "HeapFree", &hookHeapFree, &realHeapFree);
    watch("USER32.dll", "ShowWindow", &hookShowWindow, &realShowWindow);
    watch("USER32.dll", "MessageBoxW", &hookMessageBoxW, &realMessageBoxW);
    watch("USER32.dll", "SetWindowTextW", &hookSetWindowTextW, &realSetWindowTextW);
    watch("USER32.dll", "SetDlgItemTextW", &hookSetDlgItemTextW, &realSetDlgItemTextW);
    watch("USER32.dll", "CreateDialogParamW", &hookCreateDialogParamW, &realCreateDialogParamW);
    watch("USER32.dll", "MessageBoxA", &hookMessageBoxA, &realMessageBoxA, kIfImported);
    watch("USER32.dll", "SetWindowTextA", &hookSetWindowTextA, &realSetWindowTextA, kIfImported);
    watch("USER32.dll", "SetDlgItemTextA", &hookSetDlgItemTextA, &realSetDlgItemTextA, kIfImported);
    watch("USER32.dll", "CreateDialogParamA", &hookCreateDialogParamA, &realCreateDialogParamA, kIfImported);
    findUnwatchedImports();

    g_host.script.report = reportFromStandin;
    g_host.script.hostAction = hostAction;
    WIN32_FIND_DATAA found;
    const char* patterns[] = { "DBTL50T.DLL", "standin-no-*.dll" };
    for (const char* pattern : patterns) {
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            HMODULE standin = LoadLibraryA(found.cFileName);
            auto attach = reinterpret_cast<StandinAttachFn>(
                reinterpret_cast<void*>(GetProcAddress(standin, "StandinAttach")));
            if (attach) {
                attach(&g_host.script);
                g_standins.push_back(standin);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}
