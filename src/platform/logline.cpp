/*
 * Turns one event into one line of the operation log and takes such a line apart again. The byte
 * functions measure, cut and mend text in its code page, and ArgumentsLine uses them to keep its
 * line to size. FormatLogLine works on UTF-16 instead: it writes the head and leaves the text to
 * LogTextField, whose quoting Unquote undoes when ReadLogLine reads the line. Nothing here
 * converts from the code page to UTF-16. No state is kept between calls: results go to buffers the
 * caller provides, none of them ended by a zero.
 */
#include "platform/logline.h"

#include <string.h>

namespace {

// ---- Characters ----

unsigned char ByteAt(const char* p, unsigned i) { return static_cast<unsigned char>(p[i]); }

// Needs i <= n: the bytes left are n - i in unsigned arithmetic, which would wrap to a huge count
// past the end.
Utf8Sequence Utf8At(const char* p, unsigned i, unsigned n)
{
    return ReadUtf8Sequence(reinterpret_cast<const unsigned char*>(p) + i, n - i);
}

// The character at i is a whole one's beginning that the end of the text cut short.
bool IsCutShort(const char* p, unsigned i, unsigned n, const LogCharset& charset)
{
    if (!charset.bUtf8)
        return i + 1 == n;
    const Utf8Sequence sequence = Utf8At(p, i, n);
    // Both conditions count: a sequence broken by a wrong byte is also short of nNeeded, but its
    // valid bytes then stop before n.
    return sequence.nValid < sequence.nNeeded && i + sequence.nValid == n;
}

// A byte that starts a character it does not complete: a converter would take the next
// bytes with it, a quote or a blank included.
bool IsBrokenStart(const char* p, unsigned i, unsigned nChar, const LogCharset& charset)
{
    if (nChar != 1)
        return false;
    // In UTF-8 this takes in a stray continuation byte as well as a lead; in a double-byte code
    // page, only a lead byte that LogCharLength left alone.
    return charset.bUtf8 ? ByteAt(p, i) >= 0x80 : charset.leads.IsLeadByte(ByteAt(p, i));
}

// ---- UTF-8 of UTF-16 units ----

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at pText[i] and the units it takes; a lone surrogate reads as U+FFFD.
unsigned CodePointAt(const Utf16Unit* pText, unsigned i, unsigned n, unsigned* pnUnits)
{
    const unsigned unit = static_cast<unsigned>(pText[i]) & 0xFFFF;
    *pnUnits = 1;
    // The i + 1 < n test keeps a high surrogate in the last unit from reading past the text; it
    // then falls through to U+FFFD.
    if (IsHighSurrogate(unit) && i + 1 < n &&
        IsLowSurrogate(static_cast<unsigned>(pText[i + 1]) & 0xFFFF)) {
        *pnUnits = 2;
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. The largest pair gives 0x10FFFF, so EncodeUtf8 never needs more than four
        // bytes.
        return 0x10000 + ((unit - 0xD800) << 10) +
               ((static_cast<unsigned>(pText[i + 1]) & 0xFFFF) - 0xDC00);
    }
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
        return 0xFFFD;
    return IsLogControl(unit) ? ' ' : unit;
}

// Writes 1 to 4 bytes, so pOut needs room for four. It does not check cp: CodePointAt has already
// replaced lone surrogates. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29, the bytes C3
// A9.
unsigned EncodeUtf8(unsigned cp, char* pOut)
{
    if (cp < 0x80) {
        pOut[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        pOut[0] = static_cast<char>(0xC0 | (cp >> 6));
        pOut[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        pOut[0] = static_cast<char>(0xE0 | (cp >> 12));
        pOut[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        pOut[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    pOut[0] = static_cast<char>(0xF0 | (cp >> 18));
    pOut[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    pOut[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    pOut[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// A reader takes a field for a quoted one when it starts with a quote, some after blanks.
bool ReadsAsQuoted(const Utf16Unit* pText, unsigned n)
{
    unsigned i = 0;
    // Controls count as blanks because CodePointAt writes them as spaces: a tab before a quote
    // would reach the reader as a blank before a quote.
    while (i < n && (pText[i] == u' ' || IsLogControl(static_cast<unsigned>(pText[i]) & 0xFFFF)))
        ++i;
    return i < n && pText[i] == u'"';
}

// ---- The head ----

// The number in decimal, with zeros before it to nWidth digits. Returns the bytes written.
unsigned PutNumber(char* pDest, unsigned long nValue, unsigned nWidth)
{
    // Digits are collected from the lowest up and copied out in reverse; 7 with width 3 is held as
    // 7, 0, 0 and written 007. The array also caps the output at ten bytes, the count kMaxLogHead
    // allows for a number.
    char achDigits[10];
    unsigned n = 0;
    do
        achDigits[n++] = static_cast<char>('0' + nValue % 10);
    while ((nValue /= 10) != 0 && n < sizeof achDigits);
    while (n < nWidth && n < sizeof achDigits)
        achDigits[n++] = '0';
    for (unsigned i = 0; i < n; ++i)
        pDest[i] = achDigits[n - 1 - i];
    return n;
}

// The cut at kMaxLogName is by bytes, and it bounds the head: FormatLogLine checks its room once,
// not for each name.
unsigned PutName(char* pDest, const char* pszName)
{
    unsigned n = 0;
    while (pszName[n] && n < kMaxLogName) {
        pDest[n] = pszName[n];
        ++n;
    }
    return n;
}

// ---- The arguments line ----

// The line's length when no text value is longer than nValueLimit bytes, its mark included.
unsigned LineLength(const LogArgument* pArgs, int nArgs, unsigned nValueLimit)
{
    unsigned nLength = 0;
    for (int i = 0; i < nArgs; ++i) {
        const LogArgument& arg = pArgs[i];
        // The blank before all but the first argument, the name and the '='. These sums must match
        // what ArgumentsLine puts, or the limit found from them no longer fits the line.
        nLength += (i ? 1 : 0) + static_cast<unsigned>(strlen(arg.pszName)) + 1;
        if (arg.bQuoted)
            nLength += 2 + (arg.nValue < nValueLimit ? arg.nValue : nValueLimit);
        else
            nLength += arg.nValue;
    }
    return nLength;
}

// The longest a text value may be so that the line fits: the longest values are cut alike,
// just enough.
unsigned ValueLimit(const LogArgument* pArgs, int nArgs)
{
    // The lowest limit leaves one byte of text before the mark. It is returned untested when even
    // that is too long, as names and unquoted values are never shortened here.
    unsigned nLow = kLogCutMarkBytes + 1, nHigh = kMaxLogText;
    if (LineLength(pArgs, nArgs, nHigh) <= kMaxLogText)
        return nHigh;
    while (nLow < nHigh) {
        // Rounding up makes the search end: with 10 and 11 left, the middle is 11, so either bound
        // moves. For one-byte names and quoted values of 100 and 3000 bytes it settles on 1939:
        // 104 + 5 + 1939 = 2048, with the short value whole.
        const unsigned nMid = (nLow + nHigh + 1) / 2;
        if (LineLength(pArgs, nArgs, nMid) <= kMaxLogText)
            nLow = nMid;
        else
            nHigh = nMid - 1;
    }
    return nLow;
}

// ---- Reading ----

// Undoes the quotes of a text field into pText; kLineReads, or what a reader would misread.
LogLineFault Unquote(const char* pField, unsigned nField, char* pText, unsigned* pnText)
{
    unsigned nStart = 0;
    while (nStart < nField && pField[nStart] == ' ')
        ++nStart;
    if (nStart == nField || pField[nStart] != '"') {
        // An unquoted field is taken as it stands, leading blanks and inner quotes included.
        memcpy(pText, pField, nField);
        *pnText = nField;
        return kLineReads;
    }
    if (nStart != 0)
        return kLineBlanksBeforeQuote;
    unsigned n = 0;
    for (unsigned i = 1; i < nField; ++i) {
        if (pField[i] != '"') {
            pText[n++] = pField[i];
            continue;
        }
        // A quote in the last byte can only be the closing one. In "a""b" the pair in the middle
        // gives one quote and the last byte ends the field, leaving a"b. This test also keeps the
        // look at i + 1 inside the field.
        if (i + 1 == nField) {
            *pnText = n;
            return kLineReads;
        }
        if (pField[i + 1] != '"')
            return kLineLoneQuote;
        pText[n++] = '"';
        ++i;
    }
    return kLineUnclosedQuote;
}

}  // namespace

unsigned LogCharLength(const char* p, unsigned i, unsigned n, const LogCharset& charset)
{
    if (charset.bUtf8) {
        const Utf8Sequence sequence = Utf8At(p, i, n);
        // The result is never 0, even for a broken sequence, so the loops that step by it always
        // move on.
        return sequence.nNeeded > 1 && sequence.nValid == sequence.nNeeded ? sequence.nNeeded : 1;
    }
    const int nLead = charset.leads.CharLength(p, static_cast<int>(i), static_cast<int>(n));
    return nLead == 2 && IsTrailByte(ByteAt(p, i + 1)) ? 2 : 1;
}

unsigned WholeCharsWithin(const char* p, unsigned n, unsigned nMax, const LogCharset& charset)
{
    unsigned i = 0;
    while (i < n) {
        const unsigned nChar = LogCharLength(p, i, n, charset);
        // Stops before the character that would cross nMax: three-byte characters with nMax 5 give
        // 3.
        if (i + nChar > nMax)
            break;
        i += nChar;
    }
    return i;
}

unsigned MendCharacters(char* p, unsigned n, const LogCharset& charset, bool bCut)
{
    unsigned i = 0;
    while (i < n) {
        const unsigned nChar = LogCharLength(p, i, n, charset);
        if (IsBrokenStart(p, i, nChar, charset)) {
            // Only a cut at the very end drops bytes; a broken start elsewhere is still replaced,
            // even when bCut is set.
            if (bCut && IsCutShort(p, i, n, charset))
                return i;
            // One byte replaces one, so the text is mended in place and keeps its length. The
            // following byte is then judged by itself, so a quote after a broken lead byte
            // survives.
            p[i] = '?';
        }
        i += nChar;
    }
    return n;
}

bool IsLogControl(unsigned unit)
{
    // The first range holds tab, CR and LF, the characters that would split a line or its fields.
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

unsigned LogTextField(char* pDest, unsigned nRoom, const Utf16Unit* pText, unsigned nText, bool bCut)
{
    const bool bQuote = ReadsAsQuoted(pText, nText);
    const unsigned nClose = bQuote ? 1 : 0;
    unsigned nOut = 0;
    const auto put = [&](const char* p, unsigned nBytes) {
        // Room for the closing quote is held back from each put, so the quote written at the end
        // always fits. A piece goes in whole or not at all, which keeps characters, doubled quotes
        // and the cut mark from being split.
        if (nOut + nBytes + nClose > nRoom)
            return false;
        memcpy(pDest + nOut, p, nBytes);
        nOut += nBytes;
        return true;
    };
    if (bQuote && !put("\"", 1))
        return 0;
    for (unsigned i = 0, nUnits = 0; i < nText; i += nUnits) {
        char achChar[4];
        const unsigned cp = CodePointAt(pText, i, nText, &nUnits);
        // Quotes are doubled only in a quoted field, since Unquote leaves any other field alone. A
        // doubled quote is 2 bytes for one unit and a surrogate pair 4 for two, both within the 3
        // a unit that LogTextFieldRoom counts.
        const bool bFits = cp == '"' && bQuote ? put("\"\"", 2)
                                               : put(achChar, EncodeUtf8(cp, achChar));
        if (!bFits)
            break;
    }
    if (bCut)
        put(kLogCutMark, kLogCutMarkBytes);
    if (bQuote)
        pDest[nOut++] = '"';
    return nOut;
}

unsigned FormatLogLine(char* pDest, unsigned nRoom, const LogLineHead& head, const Utf16Unit* pText,
                       unsigned nText, bool bCut)
{
    // This one check covers all the unchecked writes of the head, at most kMaxLogHead bytes, and
    // keeps nRoom - n - 2 below from wrapping.
    if (nRoom < kMaxLogHead + 2)
        return 0;
    const LogTime& t = head.time;
    const struct {
        unsigned long nValue;
        unsigned nWidth;
        char chAfter;
    } aTime[] = {
        { t.nYear, 4, '-' },          { t.nMonth, 2, '-' },  { t.nDay, 2, ' ' },
        { t.nHour, 2, ':' },          { t.nMinute, 2, ':' }, { t.nSecond, 2, '.' },
        { t.nMilliseconds, 3, '\t' },
    };
    unsigned n = 0;
    for (const auto& part : aTime) {
        n += PutNumber(pDest + n, part.nValue, part.nWidth);
        pDest[n++] = part.chAfter;
    }
    n += PutNumber(pDest + n, head.nProcess, 1);
    pDest[n++] = '\t';
    n += PutNumber(pDest + n, head.nThread, 1);
    pDest[n++] = '\t';
    n += PutName(pDest + n, head.pszExport);
    pDest[n++] = '\t';
    n += PutName(pDest + n, head.pszKind);
    pDest[n++] = '\t';
    // The 2 bytes held back are for CR LF, so a text stopped for want of room still ends its line.
    n += LogTextField(pDest + n, nRoom - n - 2, pText, nText, bCut);
    pDest[n++] = '\r';
    pDest[n++] = '\n';
    return n;
}

unsigned ArgumentsLine(char* pDest, unsigned nRoom, const LogArgument* pArgs, int nArgs,
                       const LogCharset& charset)
{
    const unsigned nLimit = ValueLimit(pArgs, nArgs);
    unsigned n = 0;
    const auto put = [&](const char* p, unsigned nBytes) {
        // Shortens a piece to the room left instead of refusing it, so n never passes nRoom and
        // the subtraction cannot wrap.
        if (nBytes > nRoom - n)
            nBytes = nRoom - n;
        memcpy(pDest + n, p, nBytes);
        n += nBytes;
    };
    for (int i = 0; i < nArgs; ++i) {
        const LogArgument& arg = pArgs[i];
        if (i)
            put(" ", 1);
        put(arg.pszName, static_cast<unsigned>(strlen(arg.pszName)));
        put(arg.bQuoted ? "=\"" : "=", arg.bQuoted ? 2 : 1);
        if (!arg.bQuoted || arg.nValue <= nLimit) {
            put(arg.pValue, arg.nValue);
        } else {
            // The mark counts toward the limit. With one three-byte name and a 3000-byte value of
            // single-byte characters, the limit is 2042: 2033 bytes of text and 9 of mark.
            put(arg.pValue,
                WholeCharsWithin(arg.pValue, arg.nValue, nLimit - kLogCutMarkBytes, charset));
            put(kLogCutMark, kLogCutMarkBytes);
        }
        if (arg.bQuoted)
            put("\"", 1);
    }
    return n;
}

const char* LogLineFaultText(LogLineFault fault)
{
    switch (fault) {
    case kLineReads: break;
    case kLineBreakInside: return "a bare CR or LF inside the line";
    case kLineTooFewFields: return "fewer than six fields";
    case kLineTooManyFields: return "more than six fields";
    case kLineBlanksBeforeQuote:
        return "blanks before a quote: some readers take it for a quoted field, some not";
    case kLineLoneQuote: return "a lone quote inside a quoted field";
    case kLineUnclosedQuote:
        return "a quoted field without its closing quote: a reader takes the next lines into it";
    }
    return "";
}

LogLineFault ReadLogLine(const char* pLine, unsigned nLine, LogLineFields& fields, char* pText)
{
    // Fields that are not found stay empty but point at the line's end, so a caller can read all
    // six whatever the fault.
    for (unsigned k = 0; k < kLogFields; ++k) {
        fields.apField[k] = pLine + nLine;
        fields.anField[k] = 0;
    }
    unsigned nField = 0, nStart = 0;
    // Runs one step past the last byte so that the line's end closes a field as a tab does; an
    // empty line thus has one empty field. It stops after the sixth field, at a further tab if
    // there is one.
    for (unsigned i = 0; i <= nLine && nField < kLogFields; ++i) {
        if (i < nLine && pLine[i] != '\t')
            continue;
        fields.apField[nField] = pLine + nStart;
        fields.anField[nField++] = i - nStart;
        nStart = i + 1;
    }
    // Comes after the split so that the fields are filled in even for this fault, which takes
    // precedence over a wrong field count.
    for (unsigned i = 0; i < nLine; ++i)
        if (pLine[i] == '\r' || pLine[i] == '\n')
            return kLineBreakInside;
    if (nField < kLogFields)
        return kLineTooFewFields;
    const char* const pLast = fields.apField[kLogFields - 1];
    const unsigned nLast = fields.anField[kLogFields - 1];
    // With exactly six fields the last one reaches the end of the line; if it stops short, a
    // seventh follows.
    if (pLast + nLast != pLine + nLine)
        return kLineTooManyFields;
    unsigned nText = 0;
    const LogLineFault fault = Unquote(pLast, nLast, pText, &nText);
    // On a quote fault the last field keeps pointing at the raw bytes in pLine, quotes included,
    // as pText may be only partly filled.
    if (fault == kLineReads) {
        fields.apField[kLogFields - 1] = pText;
        fields.anField[kLogFields - 1] = nText;
    }
    return fault;
}
