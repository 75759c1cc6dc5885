/*
 * callCatching links a frame of its own into fs:0 and runs the callback. When an exception
 * arrives, catchHandler stores its code in that frame, unwinds the inner frames and jumps back.
 * The normal return and the caught one both take the frame off the chain again.
 */
#include "catch.h"

#include <cstdio>

namespace {

// A registration on the thread's exception chain, the shape a compiler's __try makes.
struct CatchFrame {
    // Windows reads the first two fields itself, so next and handler must stay first and in this
    // order.
    CatchFrame* next;
    void* handler;
    void* resume[5];  // __builtin_setjmp's buffer
    DWORD code;
};

CatchFrame* chainHead()
{
    CatchFrame* head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(CatchFrame* head) { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory"); }

EXCEPTION_DISPOSITION __cdecl catchHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    // During an unwind the handlers are called again with these flags, just to clean up; jumping
    // from here would catch the same exception twice.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    auto* catcher = static_cast<CatchFrame*>(frame);
    catcher->code = record->ExceptionCode;
    RtlUnwind(frame, nullptr, record, nullptr);  // the handlers of the frames between run now
    __builtin_longjmp(catcher->resume, 1);
}

}  // namespace

const void* exceptionChainHead() { return chainHead(); }

DWORD callCatching(const std::function<void()>& fn)
{
    CatchFrame frame = {};
    frame.handler = reinterpret_cast<void*>(&catchHandler);
    frame.next = chainHead();
    setChainHead(&frame);
    if (__builtin_setjmp(frame.resume) == 0) {
        fn();
        setChainHead(frame.next);
        return 0;
    }
    setChainHead(frame.next);
    return frame.code;
}


namespace {

LONG WINAPI exitAtOnce(EXCEPTION_POINTERS* pointers)
{
    fprintf(stderr, "unhandled exception 0x%08lX at %p\n", pointers->ExceptionRecord->ExceptionCode,
            pointers->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    ExitProcess(3);
}

}  // namespace

void exitOnUnhandledException() { SetUnhandledExceptionFilter(exitAtOnce); }
