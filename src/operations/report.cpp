/*
 * Writes a call's message to the log and, for an interactive call, shows it in a box.
 */
#include "operations/report.h"

#include "ui/messages.h"

void Report(COperationLog& log, bool bInteractive, const char* pszKind, const char* pszText,
            const char* pszTitle, UINT uStyle, const char* pszDetail)
{
    if (pszDetail && log.IsOn()) {
        char achLine[512];
        wsprintfA(achLine, "%s (%s)", pszText, pszDetail);
        log.Write(pszKind, achLine);
    } else {
        // With the log off a detail is dropped here, since it never reaches the box either.
        log.Write(pszKind, pszText);
    }
    if (bInteractive)
        ShowMessage(pszText, pszTitle, uStyle);
}

unsigned long ReportModuleError(COperationLog& log, bool bInteractive, const char* pszKind,
                                const Reason& reason, const char* pszDetail)
{
    Report(log, bInteractive, pszKind, reason.pszText, kTitleError, kStyleError, pszDetail);
    return reason.dwCode;
}
