#include "ui/messages.h"

int ShowMessage(const char* pszText, const char* pszTitle, UINT uStyle)
{
    return MessageBoxA(nullptr, pszText, pszTitle, uStyle);
}
