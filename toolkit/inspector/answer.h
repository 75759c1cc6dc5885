// The inspector's answers: with QANTREL_INSPECT_ANSWER=yes or no, a helper thread answers the
// question box that the confirm callback opens, so that scripts and demonstrations run
// without a person; with QANTREL_INSPECT_VALIDATE, DBValidate judges the database it is asked
// about, so that a recovery's tests can see which file was validated.
#pragma once

#include <windows.h>

#include <string>

struct AutoAnswer {
    DWORD thread;
    WPARAM button;
    volatile LONG done;
};

// The helper thread's procedure (its parameter the AutoAnswer): presses the button in the
// first Yes/No box of the thread, looking every 10 ms for at most 5 s, or until done is set.
DWORD WINAPI answerLoop(LPVOID param);

// QANTREL_INSPECT_VALIDATE=fail: every database is reported damaged. =file: a database is
// valid only when the file the connection string names (DBF=) is there and not empty. Empty
// when it is valid, else the error text the tools library reports.
std::string validationProblem(const char* connection);
