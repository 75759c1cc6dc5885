// The answering thread: with QANTREL_INSPECT_ANSWER=yes or no, a helper thread answers the
// question box that the confirm callback opens, so that scripts and demonstrations run
// without a person.
#pragma once

#include <windows.h>

struct AutoAnswer {
    DWORD thread;
    WPARAM button;
    volatile LONG done;
};

// The helper thread's procedure (its parameter the AutoAnswer): presses the button in the
// first Yes/No box of the thread, looking every 10 ms for at most 5 s, or until done is set.
DWORD WINAPI answerLoop(LPVOID param);
