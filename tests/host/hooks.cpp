// Redirects QANTREL.DLL's imports of the platform calls the tests watch, and records them.
#include "harness.h"

#include <cstring>

#include <tlhelp32.h>

namespace {

decltype(&LoadLibraryA) realLoadLibraryA;
decltype(&FreeLibrary) realFreeLibrary;
decltype(&GetProcAddress) realGetProcAddress;
decltype(&HeapAlloc) realHeapAlloc;
decltype(&HeapFree) realHeapFree;
decltype(&MessageBoxA) realMessageBoxA;
decltype(&ShowWindow) realShowWindow;
decltype(&SetWindowTextA) realSetWindowTextA;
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

// A block the module frees must not still hold the password: its strings wipe on release.
BOOL WINAPI hookHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    {
        std::lock_guard<std::mutex> guard(g_host.heapLock);
        auto live = g_host.liveBlocks.find(block);
        if (live != g_host.liveBlocks.end()) {
            if (holdsText(static_cast<const char*>(block), live->second, kPassword))
                ++g_host.passwordFreed;
            g_host.liveBlocks.erase(live);
        }
    }
    const BOOL freed = realHeapFree(heap, flags, block);
    SetLastError(kHostLastError + 2);
    return freed;
}

int WINAPI hookMessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style)
{
    Event e;
    e.kind = "box";
    e.name = text ? text : "";
    e.title = title ? title : "";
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

BOOL WINAPI hookSetWindowTextA(HWND window, LPCSTR text)
{
    const BOOL result = realSetWindowTextA(window, text);
    Event e;
    e.kind = "caption";
    e.name = text ? text : "";
    record(e);
    return result;
}

HWND WINAPI hookCreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                                   LPARAM param)
{
    if (g_host.failCreateDialog) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // as on a desktop out of heap
        return nullptr;
    }
    return realCreateDialogParamA(instance, name, parent, proc, param);
}

template <typename Fn>
void patchImport(HMODULE module, const char* dll, const char* function, Fn hook, Fn* original)
{
    auto* base = reinterpret_cast<uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<char*>(base + imp->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) != 0)
                continue;
            DWORD protect;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protect);
            *original = reinterpret_cast<Fn>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD>(hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protect, &protect);
            return;
        }
    }
    // Not imported: fall back to the real function so the recorder is still callable.
    *original = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll), function)));
}

void reportFromStandin(const BenchEvent* be)
{
    Event e;
    switch (be->kind) {
    case kEvEntry:
        ++g_host.entryCalls[be->entry];
        e.kind = "entry";
        e.name = kBenchEntryNames[be->entry];
        if (be->bytes)
            e.bytes.assign(be->bytes, be->bytes + be->size);
        break;
    case kEvText:
        e.kind = "text";
        e.title = kBenchEntryNames[be->entry];
        e.value = be->offset;
        e.nullText = be->text == nullptr;
        if (be->text)
            e.name.assign(be->text, strnlen(be->text, 256));
        e.terminated = be->terminated != 0;
        break;
    case kEvCallback:
        e.kind = "callback";
        e.title = kBenchEntryNames[be->entry];
        e.value = be->offset;
        e.result = be->result;
        e.popped = be->popped;
        break;
    }
    record(e);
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
    GetWindowRect(window, &state.rect);
    char caption[512] = "";
    GetWindowTextA(window, caption, sizeof caption);
    state.caption = caption;
    std::vector<char> text(70000);
    GetDlgItemTextA(window, 1000, text.data(), static_cast<int>(text.size()));
    state.text = text.data();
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
    HMODULE m = g_host.qantrel;
    patchImport(m, "KERNEL32.dll", "LoadLibraryA", &hookLoadLibraryA, &realLoadLibraryA);
    patchImport(m, "KERNEL32.dll", "FreeLibrary", &hookFreeLibrary, &realFreeLibrary);
    patchImport(m, "KERNEL32.dll", "GetProcAddress", &hookGetProcAddress, &realGetProcAddress);
    patchImport(m, "KERNEL32.dll", "HeapAlloc", &hookHeapAlloc, &realHeapAlloc);
    patchImport(m, "KERNEL32.dll", "HeapFree", &hookHeapFree, &realHeapFree);
    patchImport(m, "USER32.dll", "MessageBoxA", &hookMessageBoxA, &realMessageBoxA);
    patchImport(m, "USER32.dll", "ShowWindow", &hookShowWindow, &realShowWindow);
    patchImport(m, "USER32.dll", "SetWindowTextA", &hookSetWindowTextA, &realSetWindowTextA);
    patchImport(m, "USER32.dll", "CreateDialogParamA", &hookCreateDialogParamA,
                &realCreateDialogParamA);

    g_host.bench.report = reportFromStandin;
    g_host.bench.hostAction = hostAction;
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
                attach(&g_host.bench);
                g_standins.push_back(standin);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}
