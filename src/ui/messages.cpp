/*
 * Shows ownerless message boxes, converting text and title to UTF-16 each from its own code page.
 */
#include "ui/messages.h"

#include "platform/widetext.h"

namespace {

int Show(const char* pszText, UINT nTextCodePage, const char* pszTitle, UINT uStyle)
{
    // Both copies must live until the box closes; their destructors then wipe them.
    const CWideText text(pszText, nTextCodePage);
    const CWideText title(pszTitle, kTextsCodePage);
    return MessageBoxW(nullptr, text, title, uStyle);
}

}  // namespace

int ShowMessage(const char* pszText, const char* pszTitle, UINT uStyle)
{
    return Show(pszText, kTextsCodePage, pszTitle, uStyle);
}

int ShowToolsMessage(const char* pszToolsText, const char* pszTitle, UINT uStyle)
{
    return Show(pszToolsText, CP_ACP, pszTitle, uStyle);
}
