/*
 * Presses Yes or No in a dialog of another thread: answerLoop polls that thread's top-level
 * windows, and answerBox picks the dialog by its class and its two buttons.
 */
#include "answer.h"

#include <cstring>

namespace {

BOOL CALLBACK answerBox(HWND window, LPARAM param)
{
    auto* answer = reinterpret_cast<AutoAnswer*>(param);
    char cls[16] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && GetDlgItem(window, IDYES) && GetDlgItem(window, IDNO)) {
        // Posted rather than sent, so that this thread does not wait for the box; returning FALSE
        // then ends the enumeration.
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
