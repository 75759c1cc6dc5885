// The module's message boxes: no owner window, GBK texts, three styles.
#pragma once

#include <windows.h>

#include "texts.h"

const UINT kStyleError = MB_ICONHAND;                  // 16
const UINT kStyleSuccess = MB_ICONASTERISK;            // 64
const UINT kStyleQuestion = MB_YESNO | MB_ICONQUESTION;  // 36


int ShowMessage(const char* pszText, const char* pszTitle, UINT uStyle);

// An error box of the module's own, shown only when the call is interactive.
void ShowError(bool bInteractive, const char* pszText);
