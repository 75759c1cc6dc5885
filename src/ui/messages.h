// The module's message boxes: no owner window, three styles, shown through the wide
// function with each part read from its own code page.
#pragma once

#include <windows.h>

#include "platform/texts.h"

const UINT kStyleError = MB_ICONHAND;                    // 16
const UINT kStyleSuccess = MB_ICONASTERISK;              // 64
const UINT kStyleQuestion = MB_YESNO | MB_ICONQUESTION;  // 36

// A box of the module's own: text and title from the texts header (code page 936).
int ShowMessage(const char* pszText, const char* pszTitle, UINT uStyle);

// A text of the tools library (the system's ANSI code page) under a title of the module's.
int ShowToolsMessage(const char* pszToolsText, const char* pszTitle, UINT uStyle);
