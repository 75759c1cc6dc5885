// How a call tells what happened: a line in the operation log first (so that whoever reads
// the log while a box waits sees why), then, when the call is interactive, a box.
#pragma once

#include <windows.h>

#include "module/oplog.h"
#include "platform/texts.h"

// A detail, when given, follows the text in the log only, in parentheses.
void Report(COperationLog& log, bool bInteractive, const char* pszKind, const char* pszText,
            const char* pszTitle, UINT uStyle, const char* pszDetail = nullptr);

// An error of the module's own (its checks, its window, the binding), under the error
// title; returns the reason's code.
unsigned long ReportModuleError(COperationLog& log, bool bInteractive, const char* pszKind,
                                const Reason& reason, const char* pszDetail = nullptr);
