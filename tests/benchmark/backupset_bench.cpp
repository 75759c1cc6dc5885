// The backup set at scale: 1,000 finished backups of one database in one directory, and the
// time qantrel.exe takes to count them (prune --dry-run), check them, and remove all but
// one, in milliseconds per folder. Pruning and check must stay linear in the folders.
#include <windows.h>

#include <cstdio>
#include <string>

#include "backupset.h"
#include "manifest.h"
#include "text.h"

namespace {

std::wstring folderOfThisProgram()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

void writeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// One finished backup as a run leaves it: two small copies, then the manifest.
bool makeBackup(const std::wstring& out, int index)
{
    SYSTEMTIME time = {};
    time.wYear = static_cast<WORD>(2024 + index / 360), time.wMonth = static_cast<WORD>(index / 30 % 12 + 1);
    time.wDay = static_cast<WORD>(index % 30 + 1), time.wHour = 3;
    const std::wstring folder = joinPath(out, datedName(time));
    CreateDirectoryW(folder.c_str(), nullptr);
    writeFile(joinPath(folder, L"demo.db"), "the database copy " + std::to_string(index));
    writeFile(joinPath(folder, L"demo.log"), "the log copy " + std::to_string(index));
    Manifest manifest;
    manifest.command = L"backup (the benchmark's)";
    manifest.started = manifest.ended = L"2026-01-01 00:00:00";
    manifest.database = L"C:\\DB\\demo.db";
    std::wstring problem;
    DWORD error = 0;
    return listFiles(folder, &manifest.files, &problem) && writeManifest(folder, manifest, &error);
}

double millisecondsOf(const std::wstring& commandLine)
{
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    QueryPerformanceCounter(&end);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int count = argc > 1 ? _wtoi(argv[1]) : 1000;
    const std::wstring kit = folderOfThisProgram();
    const std::wstring out = joinPath(kit, L"bench-backupset");
    const std::wstring qantrel = L"\"" + joinPath(kit, L"qantrel.exe") + L"\"";
    const std::wstring database = L" --db-dir C:\\DB --db-file demo.db";
    CreateDirectoryW(out.c_str(), nullptr);
    for (int i = 0; i < count; ++i)
        if (!makeBackup(out, i)) {
            fwprintf(stderr, L"cannot make backup %d in %ls\n", i, out.c_str());
            return 1;
        }
    const struct {
        const wchar_t* what;
        std::wstring args;
    } steps[] = {
        { L"count and decide (prune --dry-run)",
          L" prune --out " + out + database + L" --keep 1 --dry-run --quiet" },
        { L"check every copy (SHA-256)", L" check --out " + out + L" --quiet" },
        { L"remove all but one (prune)", L" prune --out " + out + database + L" --keep 1 --quiet" },
    };
    for (const auto& step : steps) {
        const double ms = millisecondsOf(qantrel + step.args);
        wprintf(L"%-38ls %8.0f ms  %6.2f ms a folder\n", step.what, ms, ms / count);
    }
    RemoveDirectoryW(out.c_str());
    return 0;
}
