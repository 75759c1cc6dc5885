#include "messages.h"

int ShowMessage(const char* pszText, const char* pszTitle, UINT uStyle)
{
    return MessageBoxA(nullptr, pszText, pszTitle, uStyle);
}

void ShowError(bool bInteractive, const char* pszText)
{
    if (bInteractive)
        ShowMessage(pszText, kTitleError, kStyleError);
}
