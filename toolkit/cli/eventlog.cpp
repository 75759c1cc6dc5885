/*
 * Reports a run's outcome to the Windows Application log and manages the registry key through
 * which Event Viewer finds the words for it. eventOfRun picks the type and ID and leaves the four
 * strings empty; reportRunEvent sends the event once they are filled in. Registering and
 * unregistering go through eventLogCommand, which returns an exit code, and work on the same key
 * that eventSourceRegistered looks for.
 */
#include "eventlog.h"

#include "qantrel_events.h"  // the message table's IDs (eventids.cmake)

#include "console.h"
#include "outcome.h"

namespace {

// The last part of this key must stay equal to kSource: Event Viewer looks up the message file
// under the name the event was reported with.
const wchar_t kSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QANTREL";
const wchar_t kSource[] = L"QANTREL";

std::wstring orDash(const std::wstring& text) { return text.empty() ? L"-" : text; }

// ERROR_ACCESS_DENIED in words an operator can act on.
std::wstring whyNot(DWORD error)
{
    return error == ERROR_ACCESS_DENIED
               ? L"this needs administrator rights: run it from a command prompt started with "
                 L"'Run as administrator'"
               : systemReason(error);
}

// The QANTREL.DLL that qantrel.exe loads, checked for the events' words.
bool messageFile(std::wstring* path, std::wstring* problem)
{
    HMODULE dll = LoadLibraryExW(L"QANTREL.DLL", nullptr, 0);
    if (!dll) {
        *problem = L"cannot load QANTREL.DLL: " + systemReason(GetLastError());
        return false;
    }
    wchar_t file[MAX_PATH] = L"";
    GetModuleFileNameW(dll, file, MAX_PATH);
    *path = file;
    for (DWORD id : { QANTREL_EVENT_SUCCEEDED, QANTREL_EVENT_WARNED, QANTREL_EVENT_FAILED })
        if (reasonText(dll, id).empty())
            *problem = L"the QANTREL.DLL found (" + *path + L") has no words for the events";
    FreeLibrary(dll);
    // An empty *problem is the only sign of success here, so the caller must pass it in empty.
    return problem->empty();
}

int registerSource()
{
    std::wstring path, problem;
    // Checked before the registry is touched, so that a DLL that cannot be loaded or has no words
    // leaves the registry as it was.
    if (!messageFile(&path, &problem)) {
        printErr(L"qantrel eventlog: " + problem);
        return kExitNoQantrel;
    }
    HKEY key = nullptr;
    // An existing key is opened rather than refused, so registering again simply overwrites both
    // values, for instance after the DLL has moved.
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        // The size is in bytes and counts the closing null: a path of 20 characters is stored as
        // (20 + 1) * 2 = 42 bytes.
        status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(path.c_str()),
                                static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                                    sizeof types);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        printErr(L"qantrel eventlog: cannot register the event source QANTREL: " + whyNot(status));
        return kExitFailed;
    }
    printOut(L"qantrel eventlog: the event source QANTREL is registered in the Application log, its words in " +
             path);
    return kExitSuccess;
}

int unregisterSource()
{
    const LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSourceKey);
    // A key that is already gone counts as success, so unregistering twice does no harm to a
    // script that checks the exit code.
    if (status == ERROR_FILE_NOT_FOUND) {
        printOut(L"qantrel eventlog: the event source QANTREL was not registered");
        return kExitSuccess;
    }
    if (status != ERROR_SUCCESS) {
        printErr(L"qantrel eventlog: cannot unregister the event source QANTREL: " + whyNot(status));
        return kExitFailed;
    }
    printOut(L"qantrel eventlog: the event source QANTREL is unregistered; its past events stay in the log");
    return kExitSuccess;
}

}  // namespace

RunEvent eventOfRun(bool failed, bool warned)
{
    // Failure is tested first, so a run that both warned and failed is reported as an error.
    if (failed)
        return { EVENTLOG_ERROR_TYPE, QANTREL_EVENT_FAILED, L"", L"", L"", L"" };
    if (warned)
        return { EVENTLOG_WARNING_TYPE, QANTREL_EVENT_WARNED, L"", L"", L"", L"" };
    return { EVENTLOG_INFORMATION_TYPE, QANTREL_EVENT_SUCCEEDED, L"", L"", L"", L"" };
}

bool eventSourceRegistered()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool reportRunEvent(const RunEvent& event, DWORD* error)
{
    HANDLE source = RegisterEventSourceW(nullptr, kSource);
    if (!source) {
        *error = GetLastError();
        return false;
    }
    const std::wstring texts[] = { orDash(event.command), orDash(event.database), orDash(event.folder),
                                   orDash(event.reason) };
    // These pointers reach into texts, which must therefore live until ReportEventW returns. Their
    // order is the order of the insertion strings in the message table.
    const wchar_t* strings[] = { texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str() };
    const bool ok = ReportEventW(source, event.type, 0, event.id, nullptr, 4, 0, strings, nullptr);
    *error = ok ? 0 : GetLastError();
    DeregisterEventSource(source);
    return ok;
}

int eventLogCommand(const std::wstring& action)
{
    // Every action but "register" unregisters, so the word has to be checked before it gets here.
    return action == L"register" ? registerSource() : unregisterSource();
}
