// How a call tells what happened: a line in the operation log first (so that whoever reads
// the log while a box waits sees why), then, when the call is interactive, a box.
#pragma once

#include <windows.h>

#include "module/oplog.h"

// A detail, when given, follows the text in the log only, in parentheses.
void Report(COperationLog& log, bool bInteractive, const char* pszKind, const char* pszText,
            const char* pszTitle, UINT uStyle, const char* pszDetail = nullptr);

