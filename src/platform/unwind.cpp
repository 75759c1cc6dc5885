#include "platform/unwind.h"

#include <windows.h>

#include <stddef.h>

namespace {

// The head of the thread's exception chain is the first word of its thread block, at fs:0.
void* ChainHead()
{
    void* pHead;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(pHead));
    return pHead;
}

void SetChainHead(void* pHead) { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(pHead) : "memory"); }

}  // namespace

CUnwindRelease::CUnwindRelease(ReleaseFn pfnRelease, void* pContext)
    : m_pfnRelease(pfnRelease), m_pContext(pContext), m_bLinked(true)
{
    static_assert(offsetof(CUnwindRelease, m_registration) == 0, "the chain points at the object");
    m_registration.pNext = static_cast<Registration*>(ChainHead());
    m_registration.pfnHandler = reinterpret_cast<void*>(&Handler);
    SetChainHead(&m_registration);
}

CUnwindRelease::~CUnwindRelease()
{
    if (m_bLinked)
        SetChainHead(m_registration.pNext);
}

int __cdecl CUnwindRelease::Handler(void* pRecord, void* pFrame, void*, void*)
{
    const EXCEPTION_RECORD* pException = static_cast<const EXCEPTION_RECORD*>(pRecord);
    if (pException->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        // The unwinder takes the registration off the chain itself once we return.
        CUnwindRelease* pThis = reinterpret_cast<CUnwindRelease*>(pFrame);
        if (pThis->m_bLinked) {
            pThis->m_bLinked = false;
            pThis->m_pfnRelease(pThis->m_pContext, pException->ExceptionCode);
        }
    }
    return ExceptionContinueSearch;
}
