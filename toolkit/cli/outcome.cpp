#include "outcome.h"

#include "qantrel.h"

#include "files.h"

const ExitClass kExitClasses[15] = {
    { kExitSuccess, L"success" },
    { kExitFailed, L"the operation failed (the copy not valid, the version 0, a folder not made); check: a backup "
                   L"damaged, or none finished" },
    { kExitUsage, L"bad usage: the command line, the password, or an answer an unattended run needs" },
    { kExitNoQantrel, L"QANTREL.DLL not loaded" },
    { kExitRefused,
      L"an argument refused by QANTREL.DLL: missing, holding ';' or a broken character, or too long" },
    { kExitNoTools, L"the tools library DBTL50T.DLL or one of its entry points missing" },
    { kExitBusy, L"another call of QANTREL.DLL in progress" },
    { kExitLocked, L"another run held the backup directory (qantrel.lock) longer than --lock-wait" },
    { kExitInterrupted, L"stopped from outside: Ctrl+C, Ctrl+Break, the console closed, logoff or shutdown" },
    { kExitNotRecorded, L"the summary could not be replaced: the run's outcome is not recorded" },
    { kExitIncomplete, L"check: a dated folder is not a finished backup (none damaged)" },
    { kExitUnchecked, L"check: a file could not be read, so not every backup was checked" },
    { kExitNoRoom, L"not room enough on the volume written to; nothing was copied" },
    { kExitHeld, L"recover: the database file is in use by a running engine or another program" },
    { kExitInTheWay, L"recover: the database or its log is in the way at the target; give --replace" },
};

namespace {

// The argument refusals share their middle byte: 0x201xx missing, 0x202xx ';', 0x203xx too long.
bool isRefusal(DWORD code)
{
    // 0x20000203 gives group 0x02, a refusal; 0x20000401 gives 0x04, which is none. The upper half
    // is ignored here, so exitCodeFor tests isQantrelCode first.
    const DWORD group = (code >> 8) & 0xFF;
    return group >= 0x01 && group <= 0x03;
}

std::wstring trimEnd(std::wstring text)
{
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

}  // namespace

// Passes 0x20000000 to 0x2000FFFF. An ordinary Windows error such as 126 has a zero upper half and
// does not.
bool isQantrelCode(DWORD code) { return (code & 0xFFFF0000u) == 0x20000000u; }

ExitCode exitCodeFor(DWORD code)
{
    if (!isQantrelCode(code))
        return kExitFailed;
    if (isRefusal(code))
        return kExitRefused;
    switch (code) {
    case QANTREL_E_TOOLS_NOT_LOADED:
    case QANTREL_E_ENTRY_POINT_MISSING: return kExitNoTools;
    case QANTREL_E_BUSY: return kExitBusy;
    default: return kExitFailed;
    }
}

std::wstring reasonText(HMODULE qantrel, DWORD code, LANGID language)
{
    // With ALLOCATE_BUFFER, FormatMessageW stores the address of its own buffer here, hence the
    // cast, and LocalFree must release it. If no message is found the pointer stays null, which
    // LocalFree accepts. IGNORE_INSERTS leaves marks such as %1 as they are, since no arguments
    // are passed.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        qantrel, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length ? trimEnd(std::wstring(text, length)) : std::wstring();
    LocalFree(text);
    return reason;
}

std::wstring systemReason(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length ? trimEnd(std::wstring(text, length)) : std::wstring();
    LocalFree(text);
    while (!reason.empty() && reason.back() == L'.')
        reason.pop_back();
    const std::wstring number = errorNote(error);
    return reason.empty() ? number : reason + L" (" + number + L")";
}
