// A registration of the module's own on the thread's exception chain for the length of a
// call. This compiler does not run C++ destructors when a Windows structured exception
// unwinds through the module's frames, so a host that catches an exception raised inside a
// call (by the tools library, a bad text pointer, a callback) would otherwise leave the
// call's window, library and one-call guard behind. When the host's handler unwinds
// through the registration, pfnRelease runs once; otherwise the exception passes on
// unchanged, and an exception nobody handles ends the process as it would without us.
#pragma once

class CUnwindRelease {
public:
    typedef void (*ReleaseFn)(void* pContext, unsigned long dwExceptionCode);

    CUnwindRelease(ReleaseFn pfnRelease, void* pContext);
    ~CUnwindRelease();  // unlinks the registration: the chain head is as it was before

private:
    CUnwindRelease(const CUnwindRelease&) = delete;
    CUnwindRelease& operator=(const CUnwindRelease&) = delete;

    struct Registration {
        Registration* pNext;
        void* pfnHandler;
    };

    static int __cdecl Handler(void* pRecord, void* pFrame, void* pContext, void* pDispatch);

    Registration m_registration;  // first: the chain points at it, the handler finds us by it
    ReleaseFn m_pfnRelease;
    void* m_pContext;
    bool m_bLinked;
};
