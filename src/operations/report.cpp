#include "operations/report.h"

#include "ui/messages.h"

void Report(COperationLog& log, bool bInteractive, const char* pszKind, const char* pszText,
            const char* pszTitle, UINT uStyle)
{
    log.Write(pszKind, pszText);
    if (bInteractive)
        ShowMessage(pszText, pszTitle, uStyle);
}
