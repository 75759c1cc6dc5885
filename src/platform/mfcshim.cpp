#include "platform/mfcshim.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

HINSTANCE AfxGetResourceHandle() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// ---- Allocation: the process heap, and no exceptions ----
// Allocation failure yields null (the module is built with -fcheck-new), which the frame
// reports as "out of memory" instead of letting anything escape to the host.

void* operator new(size_t nBytes) { return HeapAlloc(GetProcessHeap(), 0, nBytes ? nBytes : 1); }
void* operator new[](size_t nBytes) { return operator new(nBytes); }
void operator delete(void* p) noexcept
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

extern "C" void __cxa_pure_virtual() { FatalAppExitA(0, "pure virtual call"); }

// ---- Modeless dialog ----

CDialog::CDialog(UINT nIDTemplate, HWND hParent)
    : m_nIDTemplate(nIDTemplate), m_hParent(hParent), m_hWnd(nullptr)
{
}

CDialog::~CDialog() { DestroyWindow(); }

// A Unicode window: an ANSI one would show a wide text through the system's ANSI code
// page, and on 1252 the Chinese as question marks.
BOOL CDialog::Create()
{
    m_hWnd = CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), m_hParent,
                                DialogProc, reinterpret_cast<LPARAM>(this));
    return m_hWnd != nullptr;
}

BOOL CDialog::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    return ::DestroyWindow(hWnd);
}

void CDialog::CenterWindow()
{
    RECT work, window;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(m_hWnd, &window))
        return;
    const int width = window.right - window.left, height = window.bottom - window.top;
    SetWindowPos(m_hWnd, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT uMsg, WPARAM, LPARAM lParam)
{
    if (uMsg != WM_INITDIALOG)
        return FALSE;
    CDialog* pDialog = reinterpret_cast<CDialog*>(lParam);
    pDialog->m_hWnd = hWnd;
    return pDialog->OnInitDialog();
}
