// The module's message boxes: no owner window, GBK texts, three styles.
#pragma once

#include <windows.h>

#include "platform/texts.h"

const UINT kStyleError = MB_ICONHAND;                    // 16
const UINT kStyleSuccess = MB_ICONASTERISK;              // 64
const UINT kStyleQuestion = MB_YESNO | MB_ICONQUESTION;  // 36

int ShowMessage(const char* pszText, const char* pszTitle, UINT uStyle);
