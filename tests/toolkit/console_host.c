/* Runs a command in the console this program was started in (a pseudo console the test
 * made), then writes what the console's screen shows, as UTF-8 lines, into a file: the
 * test reads back the characters a person would see, whatever the console's code page.
 * Usage: qantrel_console_host CODEPAGE SCREEN-FILE COMMAND-LINE; exits with the command's code. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static HANDLE openConsole(const wchar_t* name)
{
    SECURITY_ATTRIBUTES inherit;
    inherit.nLength = sizeof inherit;
    inherit.lpSecurityDescriptor = NULL;
    inherit.bInheritHandle = TRUE;
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, NULL);
}

/* The rest of the command line after the first three words, as it was given. */
static wchar_t* commandAfterThreeWords(wchar_t* line)
{
    for (int word = 0; word < 3; ++word) {
        int quoted = 0;
        while (*line == L' ')
            ++line;
        for (; *line && (quoted || *line != L' '); ++line)
            if (*line == L'"')
                quoted = !quoted;
    }
    while (*line == L' ')
        ++line;
    return line;
}

static void writeScreen(HANDLE screen, const wchar_t* path)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    FILE* out = _wfopen(path, L"wb");
    if (!out || !GetConsoleScreenBufferInfo(screen, &info)) {
        if (out)
            fclose(out);
        return;
    }
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        wchar_t cells[512];
        char utf8[2048];
        DWORD count = 0;
        COORD at = { 0, row };
        const DWORD width = info.dwSize.X < 512 ? (DWORD)info.dwSize.X : 512;
        ReadConsoleOutputCharacterW(screen, cells, width, at, &count);
        while (count > 0 && cells[count - 1] == L' ')
            --count;
        const int n = WideCharToMultiByte(CP_UTF8, 0, cells, (int)count, utf8, sizeof utf8, NULL, NULL);
        fwrite(utf8, 1, (size_t)n, out);
        fputs("\n", out);
    }
    fclose(out);
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 90;
    HANDLE input = openConsole(L"CONIN$"), screen = openConsole(L"CONOUT$");
    if (input == INVALID_HANDLE_VALUE || screen == INVALID_HANDLE_VALUE)
        return 91;
    const UINT codePage = (UINT)_wtoi(argv[1]);
    if (codePage && !SetConsoleOutputCP(codePage))
        return 92;
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, commandAfterThreeWords(GetCommandLineW()), NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                        &process))
        return 93;
    DWORD code = 94;
    WaitForSingleObject(process.hProcess, 30000);
    GetExitCodeProcess(process.hProcess, &code);
    writeScreen(screen, argv[2]);
    return (int)code;
}
