// A stand-in DBTL50T.DLL that decodes and logs the requests QANTREL.DLL sends, and does no
// database work: every call is decoded into named fields and logged (to standard error, or appended to the file named by
// QANTREL_INSPECT_LOG); the password in a connection string is printed as ***. It sends a
// few progress messages, asks the confirm question where the record has one, and succeeds,
// unless that question is answered No. Its output opens with a banner and its version
// resource says it, so that a copy left in a host's folder cannot pass for the real library.
//
// Like a tools library, it sends its texts in the system's ANSI code page: in Chinese where
// that code page carries Chinese, else in English (its texts and its log: output.h).
//
// This file: the exported entry points, each decoding its record into named fields
// (layouts.h), calling back as a tools library does, and logging what it saw and answered.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "answer.h"
#include "copies.h"
#include "layouts.h"
#include "output.h"
#include "tools/records.h"

namespace {

// The password's value is never shown; everything else is shown as it is. With
// QANTREL_INSPECT_PASSWORD set, it says whether the password is that one, so that a test or
// an operator can check what arrived without it being shown.
std::string maskPassword(std::string text)
{
    const std::string expected = setting("QANTREL_INSPECT_PASSWORD");
    for (size_t at = text.find("PWD="); at != std::string::npos; at = text.find("PWD=", at + 4)) {
        const size_t start = at + 4;
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string verdict = expected.empty()                              ? ""
                                    : text.substr(start, end - start) == expected ? " (the expected password)"
                                                                                  : " (not the expected password)";
        text.replace(start, end - start, "***" + verdict);
    }
    return text;
}

uint32_t readUnsigned(const uint8_t* p, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width && i < 4; ++i)
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

std::string describe(const Field& field, const uint8_t* record)
{
    const uint8_t* p = record + field.offset;
    const uint32_t value = readUnsigned(p, field.width);
    switch (field.kind) {
    case kNumber: return format("%u (0x%X)", value, value);
    case kText:
        if (!value)
            return "(null)";
        return "\"" + ansiToUtf8(maskPassword(reinterpret_cast<const char*>(value))) + "\"";
    case kCallback:
    case kAddress: return value ? format("0x%08X", value) : "(null)";
    case kFlags: {
        std::string bits = format("0x%02X  bits set:", value);
        for (int bit = 0; bit < 8; ++bit)
            if (value & (1u << bit))
                bits += format(" %d", bit);
        return value ? bits : format("0x%02X  no bits set", value);
    }
    case kBytes: {
        std::string bytes;
        for (unsigned i = 0; i < field.width; ++i)
            bytes += format(i ? " %02X" : "%02X", p[i]);
        return bytes;
    }
    }
    return "";
}

std::string decode(const RecordLayout& layout, const uint8_t* record)
{
    std::string text = format("%s(%s, %u bytes)\n", layout.entry, layout.record, layout.size);
    for (unsigned i = 0; i < layout.fieldCount; ++i) {
        const Field& field = layout.fields[i];
        text += format("  +%-3u %-26s ", field.offset, field.name) + describe(field, record) + "\n";
    }
    return text;
}

short callBack(const uint8_t* record, int offset, const char* text)
{
    ToolsCallback callback;
    std::memcpy(&callback, record + offset, sizeof callback);
    return callback ? callback(text) : 0;
}

// QANTREL_INSPECT_ERROR=text: the request is answered with an error report of that text,
// as the real library reports a database in use, say.
void reportError(const RecordLayout& layout, const uint8_t* record, const std::string& error, std::string& log)
{
    for (unsigned i = 0; i < layout.fieldCount; ++i)
        if (std::strcmp(layout.fields[i].name, "error callback") == 0) {
            callBack(record, static_cast<int>(layout.fields[i].offset), error.c_str());
            log += "  error reported: \"" + ansiToUtf8(error) + "\"\n";
            return;
        }
}

void reportSetError(const RecordLayout& layout, const uint8_t* record, std::string& log)
{
    const std::string error = setting("QANTREL_INSPECT_ERROR");
    if (!error.empty())
        reportError(layout, record, error, log);
}

// The record's question, answered through its confirm callback (by the inspector's helper
// thread when QANTREL_INSPECT_ANSWER says so). False when it was answered No.
bool askQuestion(const RecordLayout& layout, const uint8_t* record, std::string& log)
{
    const std::string answerSetting = setting("QANTREL_INSPECT_ANSWER");
    AutoAnswer autoAnswer = { GetCurrentThreadId(), 0, 0 };
    HANDLE helper = nullptr;
    const bool yes = lstrcmpiA(answerSetting.c_str(), "yes") == 0;
    if (yes || lstrcmpiA(answerSetting.c_str(), "no") == 0) {
        autoAnswer.button = yes ? IDYES : IDNO;
        helper = CreateThread(nullptr, 0, answerLoop, &autoAnswer, 0, nullptr);
    }
    const std::string question = ansiWords(*layout.question);
    const short answer = callBack(record, layout.confirmOffset, question.c_str());
    if (helper) {
        InterlockedExchange(&autoAnswer.done, 1);
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
    }
    log += "  question \"" + ansiToUtf8(question) + "\" answered " + (answer ? "yes" : "no") + "\n";
    return answer != 0;
}

long decodeAndAnswer(const RecordLayout& layout, void* pRecord)
{
    const auto* record = static_cast<const uint8_t*>(pRecord);
    std::string log = decode(layout, record);
    bool refused = false;
    if (layout.statusOffset >= 0) {
        callBack(record, layout.statusOffset, ansiWords(kReceived).c_str());
        reportSetError(layout, record, log);
        const std::string delay = setting("QANTREL_INSPECT_DELAY_MS");
        if (!delay.empty())
            Sleep(static_cast<DWORD>(atoi(delay.c_str())));
        // QANTREL_INSPECT_QUESTIONS=none: nothing to confirm, as when the real library finds
        // no file to overwrite.
        if (layout.confirmOffset >= 0 && layout.question &&
            lstrcmpiA(setting("QANTREL_INSPECT_QUESTIONS").c_str(), "none") != 0)
            refused = !askQuestion(layout, record, log);
    }
    // QANTREL_INSPECT_FAIL=DBValidate,...: these entry points fail, as the real ones fail on
    // a damaged database.
    bool failing = listed("QANTREL_INSPECT_FAIL", layout.entry);
    if (failing)
        log += "  failing: QANTREL_INSPECT_FAIL names it\n";
    // QANTREL_INSPECT_VALIDATE: DBValidate judges the database file it is asked about.
    if (&layout == &kValidate && !failing) {
        ValidateRecord validate;
        std::memcpy(&validate, record, sizeof validate);
        const std::string invalid = validationProblem(validate.pszConnection);
        if (!invalid.empty()) {
            reportError(layout, record, invalid, log);
            failing = true;
        }
    }
    // A backup that goes on makes its copies; one refused, failing or with an error makes none.
    if (&layout == &kBackup && !refused && !failing && setting("QANTREL_INSPECT_ERROR").empty()) {
        BackupRecord backup;
        std::memcpy(&backup, record, sizeof backup);
        writeBackupCopies(backup, log);
    }
    if (layout.statusOffset >= 0)
        callBack(record, layout.statusOffset, ansiWords(kLogged).c_str());
    // A No stops the operation here, as it would stop the real one: nothing "succeeds".
    const long result = refused || failing ? 1 : 0;
    writeLog(log + format("  -> returns %ld\n", result));
    return result;
}

}  // namespace

extern "C" {

#define DECODED(name, layout) \
    __declspec(dllexport) long __stdcall name(void* record) { return decodeAndAnswer(layout, record); }

DECODED(DBToolsInit, kToolsInit)
DECODED(DBToolsFini, kToolsFini)
DECODED(DBBackup, kBackup)
DECODED(DBInfo, kInfo)
DECODED(DBUnload, kUnload)
DECODED(DBTranslateLog, kTranslate)
DECODED(DBTruncateLog, kTruncate)
DECODED(DBCreate, kCreate)
DECODED(DBErase, kErase)
DECODED(DBValidate, kValidate)

__declspec(dllexport) long __stdcall DBToolsVersion()
{
    const std::string text = setting("QANTREL_INSPECT_VERSION");
    // All 32 bits: a version of 0x80000000 or more is taken as it is, not clamped.
    const long version = text.empty() ? 0x00050000 : static_cast<long>(strtoul(text.c_str(), nullptr, 0));
    writeLog(
        format("DBToolsVersion()\n  -> returns %ld (0x%08lX)\n", version, static_cast<unsigned long>(version)));
    return version;
}

}  // extern "C"
