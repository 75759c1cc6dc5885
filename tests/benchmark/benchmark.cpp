// What a framed call costs against the floor the design itself imposes: the call's own
// sequence without the module's work around it. The floor opens the module's progress
// window as the module does (CreateDialogParamW of template 1500, centred on the work area
// as it initialises), loads the tools library, resolves the call's three entry points, sets
// a wide caption, calls DBToolsInit, DBValidate and DBToolsFini with zeroed records, frees
// the library and destroys the window.
//
// Runs under Wine with the stand-in tools library answering at once. Each round times one
// silent VALIDATEDB, one floor and one VALIDATEDB with the operation log on, in an order
// that turns each round, so that drift and the order's own effects hit all three alike.
// Prints the median of the per-round ratios to the floor with their quartiles, and fails
// when the median passes 1.10 with the log off or 1.20 with it on. Not a test: the figures
// depend on the machine.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/records.h"

namespace {

typedef int(__stdcall* ValidateFn)(const char*, const char*, const char*, const char*, const char*, int);

const int kProgressTemplate = 1500;
const wchar_t kCaption[] = L"正在Validate数据库";

// The module's centring: the window in the middle of the work area.
void centre(HWND window)
{
    RECT work, rect;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(window, &rect))
        return;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK centredDialog(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    centre(window);
    return TRUE;
}

double seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

ToolsEntryPoint entryPoint(FARPROC proc)
{
    return reinterpret_cast<ToolsEntryPoint>(reinterpret_cast<void*>(proc));
}

void floorOnce(HMODULE qantrel)
{
    HWND dialog = CreateDialogParamW(qantrel, MAKEINTRESOURCEW(kProgressTemplate), nullptr, centredDialog, 0);
    HMODULE tools = LoadLibraryA("DBTL50T.DLL");
    const char* names[] = { "DBValidate", "DBToolsInit", "DBToolsFini" };
    FARPROC found[3];
    for (int i = 0; i < 3; ++i)
        found[i] = GetProcAddress(tools, names[i]);
    if (!dialog || !found[0] || !found[1] || !found[2]) {
        std::fprintf(stderr, "the floor's window or the stand-in's entry points are missing\n");
        std::exit(1);
    }
    SetWindowTextW(dialog, kCaption);
    UpdateWindow(dialog);
    ToolsInitRecord init = {};
    ValidateRecord validate = {};
    entryPoint(found[1])(&init);
    entryPoint(found[0])(&validate);
    entryPoint(found[2])(&init);
    FreeLibrary(tools);
    DestroyWindow(dialog);
}

void callOnce(ValidateFn validate)
{
    if (validate("C:\\DB", "demo.db", "u1", "pw", "", 0) != 0) {
        std::fprintf(stderr, "VALIDATEDB failed\n");
        std::exit(1);
    }
}

template <typename Fn>
double microseconds(Fn fn)
{
    const double start = seconds();
    fn();
    return (seconds() - start) * 1e6;
}

// The value below which `share` of the values lie (nearest rank).
double quantile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    return values[at];
}

struct Spread {
    double median, lower, upper;
};

Spread spreadOf(const std::vector<double>& values)
{
    return { quantile(values, 0.5), quantile(values, 0.25), quantile(values, 0.75) };
}

std::vector<double> ratios(const std::vector<double>& times, const std::vector<double>& floors)
{
    std::vector<double> out;
    for (size_t i = 0; i < times.size(); ++i)
        out.push_back(times[i] / floors[i]);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    HMODULE qantrel = LoadLibraryA("QANTREL.DLL");
    auto validate = reinterpret_cast<ValidateFn>(reinterpret_cast<void*>(GetProcAddress(qantrel, "VALIDATEDB")));
    if (!qantrel || !validate || rounds < 1) {
        std::fprintf(stderr, "cannot load QANTREL.DLL (or no rounds: %d)\n", rounds);
        return 1;
    }
    // The same call with the operation log on, writing into the temporary folder.
    char logPath[MAX_PATH];
    GetTempPathA(MAX_PATH, logPath);
    lstrcatA(logPath, "qantrel-bench.log");
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    const auto callLogged = [&] {
        SetEnvironmentVariableA("QANTREL_LOG", logPath);
        callOnce(validate);
        SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    };
    for (int i = 0; i < 50; ++i) {  // warm all three up
        callOnce(validate);
        floorOnce(qantrel);
        callLogged();
    }
    DeleteFileA(logPath);

    std::vector<double> calls, floors, logged;
    for (int r = 0; r < rounds; ++r) {
        double call = 0, floor = 0, withLog = 0;
        for (int step = 0; step < 3; ++step) {
            switch ((r + step) % 3) {
            case 0: call = microseconds([&] { callOnce(validate); }); break;
            case 1: floor = microseconds([&] { floorOnce(qantrel); }); break;
            case 2: withLog = microseconds(callLogged); break;
            }
        }
        calls.push_back(call);
        floors.push_back(floor);
        logged.push_back(withLog);
        if (r % 200 == 199)
            DeleteFileA(logPath);  // outside the timings: the log stays short
    }
    DeleteFileA(logPath);

    const Spread call = spreadOf(calls), floor = spreadOf(floors), withLog = spreadOf(logged);
    const Spread off = spreadOf(ratios(calls, floors)), on = spreadOf(ratios(logged, floors));
    std::printf("%d rounds, each a silent call, a floor and a logged call, in turn; medians (quartiles)\n", rounds);
    std::printf("silent VALIDATEDB call: %8.1f us  (%.1f-%.1f)\n", call.median, call.lower, call.upper);
    std::printf("floor:                  %8.1f us  (%.1f-%.1f)  W dialog 1500 centred, load, resolve, caption,\n"
                "                                     three entry points with zeroed records, free, destroy\n",
                floor.median, floor.lower, floor.upper);
    std::printf("with QANTREL_LOG on:    %8.1f us  (%.1f-%.1f)  the operation log written\n", withLog.median,
                withLog.lower, withLog.upper);
    std::printf("ratio, log off:         %8.3f     (%.3f-%.3f)  median of the per-round ratios; limit 1.10\n",
                off.median, off.lower, off.upper);
    std::printf("ratio, log on:          %8.3f     (%.3f-%.3f)  limit 1.20\n", on.median, on.lower, on.upper);
    return off.median <= 1.10 && on.median <= 1.20 ? 0 : 1;
}
