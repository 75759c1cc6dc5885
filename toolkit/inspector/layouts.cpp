/*
 * Describes each request record as constant data, so that one generic decoder can print them all
 * and call back through them. The field tables give offset, width, kind and label; the layouts
 * join a table to its entry point's name, the record's size, the callback offsets and the
 * question. The kind decides how a value is read: kText follows the address to its text, while
 * kAddress and kCallback print the address alone. The decoder trusts these tables when it reads
 * memory, so a wrong kind can make it follow a value that is no text address.
 */
#include "layouts.h"

#include <cstddef>

#include "output.h"
#include "tools/records.h"

namespace {

// Offset and width are computed from the record's type, so they follow a change of its layout by
// themselves. The null pointer is never followed: sizeof does not evaluate its operand.
#define FIELD(type, member, kind, name) \
    { \
        offsetof(type, member), sizeof(static_cast<type*>(nullptr)->member), kind, name \
    }

const Field kToolsInitFields[] = {
    FIELD(ToolsInitRecord, pfnReportError, kCallback, "error callback"),
};

// The label "error callback" is also a key: reportSetError finds the field by comparing this exact
// text, so a table with another wording would get no error report from QANTREL_INSPECT_ERROR.
const Field kBackupFields[] = {
    FIELD(BackupRecord, wVersion, kNumber, "version"),
    FIELD(BackupRecord, pszOutputDir, kText, "output directory"),
    FIELD(BackupRecord, pszConnection, kText, "connection"),
    FIELD(BackupRecord, pszEngine, kText, "engine"),
    FIELD(BackupRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(BackupRecord, pfnReportError, kCallback, "error callback"),
    FIELD(BackupRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(BackupRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(BackupRecord, byFlags, kFlags, "flags"),
    FIELD(BackupRecord, abyReserved, kBytes, "reserved"),
};

// The information buffers are kAddress, so the log shows where they are and does not read them; as
// kText, whatever they hold at the time of the call would be read up to a zero byte.
const Field kInfoFields[] = {
    FIELD(InfoRecord, wVersion, kNumber, "version"),
    FIELD(InfoRecord, pfnReportError, kCallback, "error callback"),
    FIELD(InfoRecord, pszDbFile, kText, "database file"),
    FIELD(InfoRecord, pszInfo1, kAddress, "information buffer 1"),
    FIELD(InfoRecord, pszInfo2, kAddress, "information buffer 2"),
    FIELD(InfoRecord, pszInfo3, kAddress, "information buffer 3"),
    FIELD(InfoRecord, byFlags, kFlags, "flags"),
    FIELD(InfoRecord, abyInfoBlock, kBytes, "information block"),
    FIELD(InfoRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(InfoRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(InfoRecord, pInfoArea, kAddress, "36-byte area"),
    FIELD(InfoRecord, pszInfo4, kAddress, "information buffer 4"),
};

// The four addresses are one array field, shown as kBytes because the numeric kinds read at most
// four bytes. Bytes appear in memory order, so an address 0x00401234 reads 34 12 40 00. The
// numbers in labels such as "fixed value at 71" are plain text and do not follow the record if its
// layout changes; the offset printed beside them does.
const Field kUnloadFields[] = {
    FIELD(UnloadRecord, wVersion, kNumber, "version"),
    FIELD(UnloadRecord, pszConnection, kText, "connection"),
    FIELD(UnloadRecord, pszEngine, kText, "engine"),
    FIELD(UnloadRecord, pszOutputDir, kText, "output directory"),
    FIELD(UnloadRecord, pszReloadPath, kText, "reload script"),
    FIELD(UnloadRecord, pfnReportError, kCallback, "error callback"),
    FIELD(UnloadRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(UnloadRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(UnloadRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(UnloadRecord, byInteractiveMark, kNumber, "interactive mark"),
    FIELD(UnloadRecord, byFlags, kFlags, "flags"),
    FIELD(UnloadRecord, abyInfoBlock, kBytes, "information block"),
    FIELD(UnloadRecord, apszEmpty, kBytes, "four empty-text addresses"),
    FIELD(UnloadRecord, wValue71, kNumber, "fixed value at 71"),
    FIELD(UnloadRecord, byFlags73, kFlags, "fixed flags at 73"),
    FIELD(UnloadRecord, wValue78, kNumber, "fixed value at 78"),
    FIELD(UnloadRecord, wValue80, kNumber, "fixed value at 80"),
};

// Rows are printed in the order they stand here, since the decoder walks the table by index;
// moving a row changes the log but not what is read.
const Field kTranslateFields[] = {
    FIELD(TranslateRecord, wVersion, kNumber, "version"),
    FIELD(TranslateRecord, pszLogFile, kText, "log file"),
    FIELD(TranslateRecord, pszSqlPath, kText, "SQL file"),
    FIELD(TranslateRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(TranslateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(TranslateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(TranslateRecord, byFlags, kFlags, "flags"),
};

const Field kTruncateFields[] = {
    FIELD(TruncateRecord, wVersion, kNumber, "version"),
    FIELD(TruncateRecord, pszConnection, kText, "connection"),
    FIELD(TruncateRecord, pszEngine, kText, "engine"),
    FIELD(TruncateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(TruncateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(TruncateRecord, byFlags, kFlags, "flags"),
};

// A kNumber is printed in decimal and in hexadecimal, so a value of 20 appears as 20 (0x14).
const Field kCreateFields[] = {
    FIELD(CreateRecord, wVersion, kNumber, "version"),
    FIELD(CreateRecord, pszDbFile, kText, "database file"),
    FIELD(CreateRecord, pszLogFile, kText, "log file"),
    FIELD(CreateRecord, pszEngine, kText, "engine"),
    FIELD(CreateRecord, wValue14, kNumber, "fixed value at 14"),
    FIELD(CreateRecord, pszCollation, kText, "collation"),
    FIELD(CreateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(CreateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(CreateRecord, wValue28, kNumber, "fixed value at 28"),
    FIELD(CreateRecord, byInteractiveMark, kNumber, "interactive mark"),
    FIELD(CreateRecord, byFlags, kFlags, "flags"),
};

// For kFlags the decoder lists the set bits from bit 0 up to bit 7: a flags byte of 0x05 prints as
// 0x05 with bits 0 and 2 set.
const Field kEraseFields[] = {
    FIELD(EraseRecord, wVersion, kNumber, "version"),
    FIELD(EraseRecord, pszDbFile, kText, "database file"),
    FIELD(EraseRecord, pfnConfirm, kCallback, "confirm callback"),
    FIELD(EraseRecord, pfnReportError, kCallback, "error callback"),
    FIELD(EraseRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(EraseRecord, byFlags, kFlags, "flags"),
};

// The connection has to stay kText: that kind is the one whose text passes through maskPassword
// before it is logged.
const Field kValidateFields[] = {
    FIELD(ValidateRecord, wVersion, kNumber, "version"),
    FIELD(ValidateRecord, pszConnection, kText, "connection"),
    FIELD(ValidateRecord, pszEngine, kText, "engine"),
    FIELD(ValidateRecord, pfnReportError, kCallback, "error callback"),
    FIELD(ValidateRecord, pfnStatusMessage, kCallback, "message callback"),
    FIELD(ValidateRecord, pfnStatusMessage2, kCallback, "message callback 2"),
    FIELD(ValidateRecord, byFlags, kFlags, "flags"),
};


}  // namespace

// The fields argument must be the array itself, not a pointer to it, or the division would not
// give the number of rows. The record's logged name is the type's name, made by #type.
#define LAYOUT(entry, type, fields, status, confirm, question) \
    { \
        entry, #type, sizeof(type), fields, sizeof(fields) / sizeof(fields[0]), status, confirm, question \
    }

// With -1 for the message callback, decodeAndAnswer skips the messages, the set error, the delay
// and the question; the call is just decoded, checked against QANTREL_INSPECT_FAIL and logged. The
// extern declarations in layouts.h are what make these const objects visible to other sources.
const RecordLayout kToolsInit = LAYOUT("DBToolsInit", ToolsInitRecord, kToolsInitFields, -1, -1, nullptr);
// Shares the record type and field table of DBToolsInit, so the two calls differ in the log by the
// entry point's name.
const RecordLayout kToolsFini = LAYOUT("DBToolsFini", ToolsInitRecord, kToolsInitFields, -1, -1, nullptr);
// decodeAndAnswer compares a layout's address with that of kBackup to decide whether copies are
// made, so this object must be passed itself, not a duplicate of it.
const RecordLayout kBackup = LAYOUT("DBBackup", BackupRecord, kBackupFields,
                                    offsetof(BackupRecord, pfnStatusMessage), offsetof(BackupRecord, pfnConfirm),
                                    &kGoOnWithBackup);
// No confirm offset and no question: a request of this kind cannot be refused by a No, and fails
// only when QANTREL_INSPECT_FAIL names it.
const RecordLayout kInfo = LAYOUT("DBInfo", InfoRecord, kInfoFields, offsetof(InfoRecord, pfnStatusMessage), -1,
                                  nullptr);
// The question is kept as an address and turned into the ANSI code page when it is asked, so this
// table does not depend on the order in which sources are initialized.
const RecordLayout kUnload = LAYOUT("DBUnload", UnloadRecord, kUnloadFields,
                                    offsetof(UnloadRecord, pfnStatusMessage), offsetof(UnloadRecord, pfnConfirm),
                                    &kOverwriteFiles);
const RecordLayout kTranslate = LAYOUT("DBTranslateLog", TranslateRecord, kTranslateFields,
                                       offsetof(TranslateRecord, pfnStatusMessage),
                                       offsetof(TranslateRecord, pfnConfirm), &kOverwriteSql);
const RecordLayout kTruncate = LAYOUT("DBTruncateLog", TruncateRecord, kTruncateFields,
                                      offsetof(TruncateRecord, pfnStatusMessage), -1, nullptr);
const RecordLayout kCreate = LAYOUT("DBCreate", CreateRecord, kCreateFields,
                                    offsetof(CreateRecord, pfnStatusMessage), -1, nullptr);
// A No to this question makes the entry point return 1 instead of 0.
const RecordLayout kErase = LAYOUT("DBErase", EraseRecord, kEraseFields, offsetof(EraseRecord, pfnStatusMessage),
                                   offsetof(EraseRecord, pfnConfirm), &kReallyErase);
const RecordLayout kValidate = LAYOUT("DBValidate", ValidateRecord, kValidateFields,
                                      offsetof(ValidateRecord, pfnStatusMessage), -1, nullptr);
