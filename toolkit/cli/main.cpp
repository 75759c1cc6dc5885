// qantrel.exe: calls the functions of QANTREL.DLL from the command line, for scripted and
// scheduled maintenance. The DLL is loaded at run time, so it can be replaced without
// relinking. The entry point answers help, --version and the Event Log's registration
// itself; every command that calls the DLL, or checks backups, is a run (run.h).
#include <windows.h>

#include <string>
#include <vector>

#include "qantrel_version.h"

#include "commands.h"
#include "console.h"
#include "dllcalls.h"
#include "eventlog.h"
#include "outcome.h"
#include "run.h"

namespace {

const wchar_t kVersion[] = QANTREL_TOOLKIT_VERSION_WIDE;  // the toolkit's; QANTREL.DLL has its own

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    Request request;
    std::wstring error;
    const Parsed parsed = parseCommandLine(args, request, error);
    switch (parsed) {
    case Parsed::help: printOut(usageText()); return kExitSuccess;
    case Parsed::commandHelp: printOut(commandHelp(*request.command)); return kExitSuccess;
    case Parsed::version:
        printOut(L"qantrel.exe " + std::wstring(kVersion) + L"\nQANTREL.DLL " + dllVersion());
        return kExitSuccess;
    case Parsed::usage:
        if (args.empty()) {
            printErr(usageText());
            return kExitUsage;
        }
        break;
    case Parsed::eventLog: return eventLogCommand(request.eventLogAction);
    case Parsed::run: break;
    }
    return runCommand(request, args, parsed == Parsed::usage ? &error : nullptr);
}
