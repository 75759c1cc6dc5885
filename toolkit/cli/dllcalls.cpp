/*
 * Turns untyped export addresses into typed calls and finds the version of the DLL on disk.
 * callExport picks the signature from the number of texts, while dllVersion loads the library just
 * long enough to learn its path and hands that to fileVersion.
 */
#include "dllcalls.h"

#include "outcome.h"

namespace {

typedef int(WINAPI* Texts2)(const char*, const char*, int);
typedef int(WINAPI* Texts4)(const char*, const char*, const char*, const char*, int);
typedef int(WINAPI* Texts5)(const char*, const char*, const char*, const char*, const char*, int);
typedef int(WINAPI* Texts6)(const char*, const char*, const char*, const char*, const char*, const char*, int);
typedef int(WINAPI* Unload)(const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, unsigned, int);
typedef int(WINAPI* Version)(int);

// The caller must name the export's true signature, as nothing checks it: a wrong one passes bad
// arguments.
template <typename Fn>
Fn as(FARPROC proc)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

std::wstring fileVersion(const std::wstring& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // At least one byte, so that data() has storage even when the size is 0.
    std::vector<char> data(size ? size : 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
        return path + L" (no version resource)";
    wchar_t text[64];
    // Each half holds two 16-bit numbers: 0x00020005 in the upper half prints as "2.5". fixed
    // points into data, which must still be alive here.
    wsprintfW(text, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return std::wstring(text) + L" (" + path + L")";
}

}  // namespace

int callExport(FARPROC proc, const std::vector<const char*>& t, unsigned option, bool unload, int interactive)
{
    switch (t.size()) {
    case 2: return as<Texts2>(proc)(t[0], t[1], interactive);
    case 4: return as<Texts4>(proc)(t[0], t[1], t[2], t[3], interactive);
    case 5: return as<Texts5>(proc)(t[0], t[1], t[2], t[3], t[4], interactive);
    case 6: return as<Texts6>(proc)(t[0], t[1], t[2], t[3], t[4], t[5], interactive);
    // Seven texts without unload also end in the 1 below, with no call made.
    case 7:
        if (unload)
            return as<Unload>(proc)(t[0], t[1], t[2], t[3], t[4], t[5], t[6], option, interactive);
        break;
    }
    return 1;
}

int callVersionExport(FARPROC proc, int interactive) { return as<Version>(proc)(interactive); }

std::wstring dllVersion()
{
    HMODULE dll = LoadLibraryW(L"QANTREL.DLL");
    if (!dll)
        return L"not found: " + systemReason(GetLastError());
    wchar_t path[MAX_PATH] = L"";
    // The path is taken before FreeLibrary, after which the module handle may no longer be valid.
    GetModuleFileNameW(dll, path, MAX_PATH);
    FreeLibrary(dll);
    return fileVersion(path);
}
