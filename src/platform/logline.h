// The operation log's line, apart from the file: the text mended to whole characters of its
// code page, the text field in UTF-8 as every reader takes it back, the arguments line cut
// to size, and a line read back into its six fields. QANTREL.DLL writes with it, qantrel.exe
// writes and reads with it, and the tests read with it; it calls no system function, so it
// also builds natively for the sanitizers and the fuzzer.
//
// A line: local time, process id, thread id, export, event kind and text, separated by
// tabs, ended by CR LF. Controls in the text become spaces (a reader would take them for the
// end of a field or a line), and a text that starts with a double quote, after any blanks,
// is enclosed in double quotes with each of its own doubled; any other text is written as
// it is.
#pragma once

#include "platform/codepage.h"

#ifdef _WIN32
typedef wchar_t Utf16Unit;  // WCHAR, as the system converts to
#else
typedef char16_t Utf16Unit;
#endif

inline constexpr unsigned kMaxLogText = 2048;       // bytes of one event's text in its code page
inline constexpr char kLogCutMark[] = " [...cut]";  // where a text was cut to kMaxLogText
inline constexpr unsigned kLogCutMarkBytes = sizeof kLogCutMark - 1;
inline constexpr unsigned kLogFields = 6;

// ---- Characters of the text's code page ----

// The code page a text of the log comes in: its lead bytes, or UTF-8's sequences.
struct LogCharset {
    const CCodePage& leads;
    bool bUtf8;
};

// Length in bytes of the character at p[i] of a text of n bytes: a lead byte without a trail
// byte, or a UTF-8 sequence cut short or ill-formed, stands alone.
unsigned LogCharLength(const char* p, unsigned i, unsigned n, const LogCharset& charset);
// The bytes of whole characters within nMax bytes of the text.
unsigned WholeCharsWithin(const char* p, unsigned n, unsigned nMax, const LogCharset& charset);
// A broken character becomes '?', or after a cut (bCut), where its end was cut off, is left
// out. Returns the bytes kept.
unsigned MendCharacters(char* p, unsigned n, const LogCharset& charset, bool bCut);

// ---- The text field ----

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
bool IsLogControl(unsigned unit);
// The text in UTF-8 at pDest as the log holds it, followed by the cut mark after a cut.
// Room for 3 bytes a unit, the cut mark and 2 quotes is always enough; with less, the
// field stops at the last whole character that fits. A lone surrogate becomes U+FFFD.
// Returns the bytes written.
unsigned LogTextField(char* pDest, unsigned nRoom, const Utf16Unit* pText, unsigned nText, bool bCut);
inline constexpr unsigned LogTextFieldRoom(unsigned nUnits)
{
    return 3 * (nUnits + kLogCutMarkBytes) + 2;
}

// ---- The whole line ----

// The moment of a line, as the system's local time gives it (SYSTEMTIME's fields).
struct LogTime {
    unsigned nYear, nMonth, nDay, nHour, nMinute, nSecond, nMilliseconds;
};

// Everything of a line but its text: the writer's process and thread, and the names of the
// export (qantrel.exe's own lines name "qantrel.exe") and of the event kind, of which the first
// kMaxLogName bytes are kept.
struct LogLineHead {
    LogTime time;
    unsigned long nProcess, nThread;
    const char* pszExport;
    const char* pszKind;
};
inline constexpr unsigned kMaxLogName = 32;
// The time's seven numbers and the two ids, each of up to ten digits and the character after
// it; the two names, each with its tab.
inline constexpr unsigned kMaxLogHead = 9 * 11 + 2 * (kMaxLogName + 1);
inline constexpr unsigned LogLineRoom(unsigned nUnits)
{
    return kMaxLogHead + LogTextFieldRoom(nUnits) + 2;
}

// The line at pDest: the head's fields, each followed by a tab, the text field (as
// LogTextField writes it) and CR LF. With room for LogLineRoom(nText) bytes it is always
// whole. Returns the bytes written.
unsigned FormatLogLine(char* pDest, unsigned nRoom, const LogLineHead& head, const Utf16Unit* pText,
                       unsigned nText, bool bCut);

// ---- The file ----

// An empty log file gets the byte order mark before its first line.
inline constexpr char kLogByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr unsigned kLogByteOrderMarkBytes = sizeof kLogByteOrderMark - 1;
// Each writer appends a line with one write while it holds a lock on this one byte, far past
// any real end of the file, so that no two writers' lines interleave: the offset's high and
// low 32 bits, as OVERLAPPED takes them.
inline constexpr unsigned long kLogLockOffsetHigh = 0x7FFFFFFF;
inline constexpr unsigned long kLogLockOffsetLow = 0;

// ---- The arguments line ----

struct LogArgument {
    const char* pszName;
    const char* pValue;  // nValue bytes, in the host's code page
    unsigned nValue;
    bool bQuoted;  // a text, between double quotes; else a number or *** as it stands
};

// "name=value" for each argument, separated by blanks, in at most kMaxLogText bytes: when
// the line would be longer, the longest text values are cut alike, just enough, each at a
// whole character and marked. Every argument is kept. Returns the bytes written; pDest has
// room for kMaxLogText bytes and the names and unquoted values beyond.
unsigned ArgumentsLine(char* pDest, unsigned nRoom, const LogArgument* pArgs, int nArgs,
                       const LogCharset& charset);

// ---- Reading a line back ----

// What keeps a line from reading as one row of six fields in every reader.
enum LogLineFault {
    kLineReads,
    kLineBreakInside,  // a CR or LF inside the line
    kLineTooFewFields,
    kLineTooManyFields,
    kLineBlanksBeforeQuote,  // some readers take the text for a quoted field, some not
    kLineLoneQuote,          // a quote inside a quoted field that is not doubled
    kLineUnclosedQuote,      // a reader would take the next lines into the field
};
const char* LogLineFaultText(LogLineFault fault);

struct LogLineFields {
    const char* apField[kLogFields];
    unsigned anField[kLogFields];
};

// Splits one line (without its CR LF) into its fields, the text's quotes undone into pText
// (room: nLine bytes), which the last field then points into. Fields are read even when the
// line has a fault, as far as they go.
LogLineFault ReadLogLine(const char* pLine, unsigned nLine, LogLineFields& fields, char* pText);
