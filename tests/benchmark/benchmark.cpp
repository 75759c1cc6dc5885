// What a framed call costs against the floor the design itself imposes: loading the tools
// library, resolving its entry points, a hidden dialog from template 1500, freeing the
// library. Runs under Wine with the scripted stand-in answering at once; prints the averages
// and their ratios to the floor, and fails when the log off passes 1.10 of it or the log on
// 1.20. Not a test: the figures depend on the machine.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

typedef int(__stdcall* ValidateFn)(const char*, const char*, const char*, const char*, const char*, int);

INT_PTR CALLBACK quietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

double seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void floorOnce(HMODULE qantrel)
{
    HMODULE tools = LoadLibraryA("DBTL50T.DLL");
    const char* names[] = { "DBValidate", "DBToolsInit", "DBToolsFini" };
    volatile FARPROC found[3];
    for (int i = 0; i < 3; ++i)
        found[i] = GetProcAddress(tools, names[i]);
    HWND dialog = CreateDialogParamA(qantrel, MAKEINTRESOURCEA(1500), nullptr, quietDialog, 0);
    DestroyWindow(dialog);
    FreeLibrary(tools);
    (void)found;
}

void callOnce(ValidateFn validate)
{
    if (validate("C:\\DB", "demo.db", "u1", "pw", "", 0) != 0) {
        std::fprintf(stderr, "VALIDATEDB failed\n");
        std::exit(1);
    }
}

template <typename Fn>
double averageMicroseconds(int iterations, Fn fn)
{
    const double start = seconds();
    for (int i = 0; i < iterations; ++i)
        fn();
    return (seconds() - start) * 1e6 / iterations;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 500;
    const int batches = 7;
    HMODULE qantrel = LoadLibraryA("QANTREL.DLL");
    auto validate = reinterpret_cast<ValidateFn>(reinterpret_cast<void*>(GetProcAddress(qantrel, "VALIDATEDB")));
    if (!qantrel || !validate) {
        std::fprintf(stderr, "cannot load QANTREL.DLL\n");
        return 1;
    }
    for (int i = 0; i < 50; ++i) {  // warm both paths up
        callOnce(validate);
        floorOnce(qantrel);
    }
    // The same call with the operation log on, writing into the temporary folder.
    char logPath[MAX_PATH];
    GetTempPathA(MAX_PATH, logPath);
    lstrcatA(logPath, "qantrel-bench.log");
    const auto callLogged = [&] {
        SetEnvironmentVariableA("QANTREL_LOG", logPath);
        callOnce(validate);
        SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    };
    SetEnvironmentVariableA("QANTREL_LOG", nullptr);
    std::vector<double> calls, floors, logged;
    for (int b = 0; b < batches; ++b) {  // interleaved, so drift hits all alike
        calls.push_back(averageMicroseconds(iterations, [&] { callOnce(validate); }));
        floors.push_back(averageMicroseconds(iterations, [&] { floorOnce(qantrel); }));
        logged.push_back(averageMicroseconds(iterations, callLogged));
        DeleteFileA(logPath);
    }
    const double call = median(calls), floor = median(floors), withLog = median(logged);
    std::printf("silent VALIDATEDB call: %8.1f us  (median of %d batches of %d)\n", call, batches, iterations);
    std::printf("design floor:           %8.1f us  (load, resolve, hidden dialog 1500, free)\n", floor);
    std::printf("ratio, log off:         %8.3f\n", call / floor);
    std::printf("with QANTREL_LOG on:    %8.1f us  (7 lines a call)\n", withLog);
    std::printf("ratio, log on:          %8.3f\n", withLog / floor);
    return call / floor <= 1.10 && withLog / floor <= 1.20 ? 0 : 1;
}
