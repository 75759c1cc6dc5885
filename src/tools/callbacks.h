// The functions the tools library calls back during a run: progress, errors, questions.
#pragma once

short __stdcall ConfirmBackup(const char* pszText);
short __stdcall ConfirmRestore(const char* pszText);
short __stdcall ConfirmUnload(const char* pszText);
short __stdcall ConfirmTranslate(const char* pszText);
short __stdcall ConfirmErase(const char* pszText);
short __stdcall ShowStatusMessage(const char* pszText);
short __stdcall ReportError(const char* pszText);
