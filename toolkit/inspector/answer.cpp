/*
 * Stands in for a person at a Yes/No box and for the library's judgement of a database. answerLoop
 * polls the windows of one thread and answerBox presses the button; both work on one AutoAnswer,
 * which must outlive the loop, and its done flag ends the polling. validationProblem is separate
 * and depends only on a setting, the connection string and the file.
 */
#include "answer.h"

#include <cstring>

#include "output.h"

namespace {

BOOL CALLBACK answerBox(HWND window, LPARAM param)
{
    auto* answer = reinterpret_cast<AutoAnswer*>(param);
    char cls[16] = "";
    GetClassNameA(window, cls, sizeof cls);
    // #32770 is the window class of Windows dialogs; asking for both buttons passes over a box
    // with only OK.
    if (std::strcmp(cls, "#32770") == 0 && GetDlgItem(window, IDYES) && GetDlgItem(window, IDNO)) {
        // Posted, not sent, so this thread does not wait for the dialog to handle it. Returning
        // FALSE then ends the enumeration, so one press is made.
        PostMessageA(window, WM_COMMAND, answer->button, 0);
        InterlockedExchange(&answer->done, 1);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

DWORD WINAPI answerLoop(LPVOID param)
{
    auto* answer = static_cast<AutoAnswer*>(param);
    for (int i = 0; i < 500 && !answer->done; ++i) {
        Sleep(10);
        EnumThreadWindows(answer->thread, answerBox, reinterpret_cast<LPARAM>(answer));
    }
    return 0;
}

std::string validationProblem(const char* connection)
{
    const std::string how = setting("QANTREL_INSPECT_VALIDATE");
    const std::string text = connection ? connection : "";
    // The path runs from the last DBF= to the end of the string: "UID=dba;DBF=D:\DATA\sales.db"
    // gives D:\DATA\sales.db.
    const size_t at = text.rfind("DBF=");
    const std::string database = at == std::string::npos ? std::string() : text.substr(at + 4);
    if (lstrcmpiA(how.c_str(), "fail") == 0)
        return "inspector: " + database + " is damaged (QANTREL_INSPECT_VALIDATE=fail)";
    if (lstrcmpiA(how.c_str(), "file") != 0)
        return std::string();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(database.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return "inspector: cannot open the database file " + database + format(" (error %lu)", GetLastError());
    // The size comes in two 32-bit halves and both must be 0: a file of exactly 4 GiB has a low
    // half of 0 and is not empty.
    if (!data.nFileSizeHigh && !data.nFileSizeLow)
        return "inspector: the database file " + database + " is empty";
    return std::string();
}
