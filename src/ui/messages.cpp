#include "ui/messages.h"

#include "module/oplog.h"

int ShowMessage(const char* pszText, const char* pszTitle, UINT uStyle)
{
    return MessageBoxA(nullptr, pszText, pszTitle, uStyle);
}

void ShowError(bool bInteractive, const char* pszText, const char* pszKind, COperationLog& log)
{
    log.Write(pszKind, pszText);
    if (bInteractive)
        ShowMessage(pszText, kTitleError, kStyleError);
}
