// Request records exchanged with the database tools library DBTL50T.DLL: byte-packed,
// little-endian, 32-bit addresses, zeroed whole before use, each starting with 9.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Address fields are declared as real pointers, so a 64-bit build would widen each from 4 to 8
// bytes and move what follows: BackupRecord, with seven of them, would grow from 36 bytes to 64.
// The build stops here instead.
static_assert(sizeof(void*) == 4, "the tools library is 32-bit: records hold 32-bit addresses");

// Every callback the tools library calls: one text pointer, callee pops it, 16-bit result.
typedef short(__stdcall* ToolsCallback)(const char* pszText);

// Every tools entry point: the address of its record; only the low 16 bits of the result count.
typedef long(__stdcall* ToolsEntryPoint)(void* pRecord);
// Takes no record, so it does not fit CallTools; its result can still go to the log through
// LogToolsResult. Under __stdcall the callee pops the arguments, so a call through the wrong one
// of these two types would leave the stack unbalanced.
typedef long(__stdcall* ToolsVersionEntryPoint)();

// Goes into wVersion, the first two bytes of the request records. ToolsInitRecord has no such
// field.
const uint16_t kRecordVersion = 9;
const unsigned kTextBufferSize = 256;
const unsigned kCollationBufferSize = 10;
// Sizes an array embedded in both InfoRecord and UnloadRecord, so another value would move the
// fields after it and fail the layout checks below.
const unsigned kInfoBlockSize = 14;
// Not part of any record's layout: InfoRecord holds only a pointer in pInfoArea.
const unsigned kInfoAreaSize = 36;

// ---- Flag bytes and fixed values, as the tools library expects them ----
// What the tools library does with each bit and fixed value is its own; these are the
// values the requests carry.

// Backup: bits 0, 1 and 2 always, bit 6 for a backup (clear for the restore), bits 3 and 4
// when the call is silent.
const uint8_t kBackupFlags = 0x47;
const uint8_t kRestoreFlags = 0x07;
// Combined with either value above: a silent backup carries 0x47 | 0x18 = 0x5F, a silent restore
// 0x07 | 0x18 = 0x1F.
const uint8_t kBackupSilentBits = 0x18;

// Info, truncate and validate: bit 0 when the call is silent. Erase: bits 0 and 1.
const uint8_t kSilentBit = 0x01;
// Not interchangeable with kSilentBit, which would leave bit 1 clear.
const uint8_t kEraseSilentBits = 0x03;

// Unload: bit 7 always, bit 1 when silent, bit 2 for bit 0 of byUnloadOption; and four
// fixed values after the reload texts.
const uint8_t kUnloadFlags = 0x80;
const uint8_t kUnloadSilentBit = 0x02;
// Independent of the silent bit: a silent unload with the option set carries 0x80 | 0x02 | 0x04 =
// 0x86.
const uint8_t kUnloadOptionBit = 0x04;
// The number in such a name is the byte offset of the field that takes the value: wValue71 sits at
// byte 71.
const uint16_t kUnloadValue71 = 1;
const uint8_t kUnloadFlags73 = 0x61;  // bits 0, 5 and 6
const uint16_t kUnloadValue78 = 2;
const uint16_t kUnloadValue80 = 1;

// Translate: bits 0, 1, 3, 6 and 7 always, bit 4 when silent.
const uint8_t kTranslateFlags = 0xCB;
// A silent translate carries 0xCB | 0x10 = 0xDB.
const uint8_t kTranslateSilentBit = 0x10;

// Create: 1024 at offset 14, a second 9 at 28, flags bits 0, 3 and 5 whatever the arguments.
const uint16_t kCreateValue14 = 1024;
// Equal to kRecordVersion but kept apart from it, so changing one leaves the other as it is.
const uint16_t kCreateValue28 = 9;
const uint8_t kCreateFlags = 0x29;

// Unload and create mark an interactive call with the character Y.
const uint8_t kInteractiveMark = 'Y';

#pragma pack(push, 1)

// One callback and nothing else, hence 4 bytes.
struct ToolsInitRecord {
    ToolsCallback pfnReportError;
};

// Serves backup and restore alike; bit 6 of byFlags tells them apart. Packing matters from the
// second field on: with default alignment pszOutputDir would move from byte 2 to byte 4.
struct BackupRecord {
    uint16_t wVersion;
    const char* pszOutputDir;
    const char* pszConnection;
    const char* pszEngine;
    ToolsCallback pfnConfirm;
    ToolsCallback pfnReportError;
    ToolsCallback pfnStatusMessage;
    ToolsCallback pfnStatusMessage2;
    uint8_t byFlags;
    // Counts towards the size: the fields before it end at byte 31, and these five bytes bring the
    // record to 36.
    uint8_t abyReserved[5];
};

// The one record with pointers to writable memory (the char* fields and pInfoArea). It holds the
// addresses only, so the memory behind them must outlive the tools call.
struct InfoRecord {
    uint16_t wVersion;
    ToolsCallback pfnReportError;
    const char* pszDbFile;
    // A two-byte gap follows each of the three pointers before pszInfo1, pszInfo2 and pszInfo3,
    // which therefore sit six bytes apart, at 12, 18 and 24.
    uint16_t wReserved10;
    char* pszInfo1;
    uint16_t wReserved16;
    char* pszInfo2;
    uint16_t wReserved22;
    char* pszInfo3;
    uint8_t byFlags;
    // Held in the record itself, not pointed to: 14 bytes from 29 end at 43, where the reserved
    // bytes begin.
    uint8_t abyInfoBlock[kInfoBlockSize];
    uint8_t abyReserved43[13];
    ToolsCallback pfnStatusMessage;
    ToolsCallback pfnStatusMessage2;
    uint8_t byReserved64;
    // Sits at the odd offset 65. Set it through the struct, which knows the packing, and not
    // through a plain pointer to the field.
    void* pInfoArea;
    uint8_t abyReserved69[14];
    char* pszInfo4;
    uint8_t abyReserved87[4];
};

// Callback order differs between records: pfnConfirm comes last of the four here but first in
// BackupRecord. All share one type, so the compiler accepts a swap; fill them by field name, not
// by position.
struct UnloadRecord {
    uint16_t wVersion;
    const char* pszConnection;
    const char* pszEngine;
    const char* pszOutputDir;
    const char* pszReloadPath;
    ToolsCallback pfnReportError;
    ToolsCallback pfnStatusMessage;
    ToolsCallback pfnStatusMessage2;
    ToolsCallback pfnConfirm;
    uint8_t byReserved34;
    uint8_t byInteractiveMark;  // kInteractiveMark when interactive, else 0
    uint8_t byFlags;
    uint8_t abyInfoBlock[kInfoBlockSize];
    uint32_t dwReserved51;
    // Four pointers inside the record, at 55, 59, 63 and 67; their 16 bytes end where wValue71
    // starts.
    const char* apszEmpty[4];
    uint16_t wValue71;
    uint8_t byFlags73;
    uint32_t dwReserved74;
    uint16_t wValue78;
    uint16_t wValue80;
    uint8_t abyReserved82[29];
};

// Has one status callback where BackupRecord and UnloadRecord have two.
struct TranslateRecord {
    uint16_t wVersion;
    const char* pszLogFile;
    const char* pszSqlPath;
    uint32_t dwReserved10;
    ToolsCallback pfnConfirm;
    ToolsCallback pfnReportError;
    ToolsCallback pfnStatusMessage;
    uint8_t byReserved26;
    uint8_t byFlags;
    uint8_t abyReserved28[71];
};

// Carries no confirm callback, so this request gives the library no way to put a question through
// the record.
struct TruncateRecord {
    uint16_t wVersion;
    const char* pszConnection;
    const char* pszEngine;
    ToolsCallback pfnReportError;
    ToolsCallback pfnStatusMessage;
    uint8_t byFlags;
    uint8_t byReserved19;
};

// Also without a confirm callback. The two fixed values sit between pointers, so leaving one out
// would shift the fields after it by two bytes.
struct CreateRecord {
    uint16_t wVersion;
    const char* pszDbFile;
    const char* pszLogFile;
    const char* pszEngine;
    uint16_t wValue14;  // kCreateValue14
    const char* pszCollation;
    ToolsCallback pfnReportError;
    ToolsCallback pfnStatusMessage;
    uint16_t wValue28;          // kCreateValue28
    uint8_t byInteractiveMark;  // kInteractiveMark when interactive, else 0
    uint8_t byFlags;
    uint8_t abyReserved32[19];
};

// Names the database by its file alone, with no connection or engine text.
struct EraseRecord {
    uint16_t wVersion;
    const char* pszDbFile;
    ToolsCallback pfnConfirm;
    ToolsCallback pfnReportError;
    ToolsCallback pfnStatusMessage;
    uint8_t byFlags;
    uint8_t abyReserved19[4];
};

// Starts like TruncateRecord, but dwReserved10 pushes the callbacks back four bytes:
// pfnReportError is at 14 here and at 10 there.
struct ValidateRecord {
    uint16_t wVersion;
    const char* pszConnection;
    const char* pszEngine;
    uint32_t dwReserved10;
    ToolsCallback pfnReportError;
    ToolsCallback pfnStatusMessage;
    ToolsCallback pfnStatusMessage2;
    uint8_t byFlags;
    uint8_t abyReserved27[4];
};

#pragma pack(pop)

// The # operator puts the arguments as written into the message, so a failure reads
// "BackupRecord.pszOutputDir must sit at 2". Pass the offset as a plain number to keep that
// readable.
#define QANTREL_CHECK_FIELD(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " must sit at " #offset)

// Sizes catch what offsets cannot: cutting BackupRecord's abyReserved from 5 bytes to 4 moves no
// field, yet the record would be 35 bytes.
static_assert(sizeof(ToolsInitRecord) == 4, "ToolsInitRecord is 4 bytes");
static_assert(sizeof(BackupRecord) == 36, "BackupRecord is 36 bytes");
static_assert(sizeof(InfoRecord) == 91, "InfoRecord is 91 bytes");
static_assert(sizeof(UnloadRecord) == 111, "UnloadRecord is 111 bytes");
static_assert(sizeof(TranslateRecord) == 99, "TranslateRecord is 99 bytes");
static_assert(sizeof(TruncateRecord) == 20, "TruncateRecord is 20 bytes");
static_assert(sizeof(CreateRecord) == 51, "CreateRecord is 51 bytes");
static_assert(sizeof(EraseRecord) == 23, "EraseRecord is 23 bytes");
static_assert(sizeof(ValidateRecord) == 31, "ValidateRecord is 31 bytes");

// Each field but wVersion is checked; as the first member it is at offset 0 by the language's own
// rule.
QANTREL_CHECK_FIELD(BackupRecord, pszOutputDir, 2);
QANTREL_CHECK_FIELD(BackupRecord, pszConnection, 6);
QANTREL_CHECK_FIELD(BackupRecord, pszEngine, 10);
QANTREL_CHECK_FIELD(BackupRecord, pfnConfirm, 14);
QANTREL_CHECK_FIELD(BackupRecord, pfnReportError, 18);
QANTREL_CHECK_FIELD(BackupRecord, pfnStatusMessage, 22);
QANTREL_CHECK_FIELD(BackupRecord, pfnStatusMessage2, 26);
QANTREL_CHECK_FIELD(BackupRecord, byFlags, 30);
QANTREL_CHECK_FIELD(BackupRecord, abyReserved, 31);

// A new or resized field shows up as a failure at each field after it, so the first failing line
// points to the place.
QANTREL_CHECK_FIELD(InfoRecord, pfnReportError, 2);
QANTREL_CHECK_FIELD(InfoRecord, pszDbFile, 6);
QANTREL_CHECK_FIELD(InfoRecord, wReserved10, 10);
QANTREL_CHECK_FIELD(InfoRecord, pszInfo1, 12);
QANTREL_CHECK_FIELD(InfoRecord, wReserved16, 16);
QANTREL_CHECK_FIELD(InfoRecord, pszInfo2, 18);
QANTREL_CHECK_FIELD(InfoRecord, wReserved22, 22);
QANTREL_CHECK_FIELD(InfoRecord, pszInfo3, 24);
QANTREL_CHECK_FIELD(InfoRecord, byFlags, 28);
QANTREL_CHECK_FIELD(InfoRecord, abyInfoBlock, 29);
QANTREL_CHECK_FIELD(InfoRecord, abyReserved43, 43);
QANTREL_CHECK_FIELD(InfoRecord, pfnStatusMessage, 56);
QANTREL_CHECK_FIELD(InfoRecord, pfnStatusMessage2, 60);
QANTREL_CHECK_FIELD(InfoRecord, byReserved64, 64);
QANTREL_CHECK_FIELD(InfoRecord, pInfoArea, 65);
QANTREL_CHECK_FIELD(InfoRecord, abyReserved69, 69);
QANTREL_CHECK_FIELD(InfoRecord, pszInfo4, 83);
QANTREL_CHECK_FIELD(InfoRecord, abyReserved87, 87);

QANTREL_CHECK_FIELD(UnloadRecord, pszConnection, 2);
QANTREL_CHECK_FIELD(UnloadRecord, pszEngine, 6);
QANTREL_CHECK_FIELD(UnloadRecord, pszOutputDir, 10);
QANTREL_CHECK_FIELD(UnloadRecord, pszReloadPath, 14);
QANTREL_CHECK_FIELD(UnloadRecord, pfnReportError, 18);
QANTREL_CHECK_FIELD(UnloadRecord, pfnStatusMessage, 22);
QANTREL_CHECK_FIELD(UnloadRecord, pfnStatusMessage2, 26);
QANTREL_CHECK_FIELD(UnloadRecord, pfnConfirm, 30);
QANTREL_CHECK_FIELD(UnloadRecord, byReserved34, 34);
QANTREL_CHECK_FIELD(UnloadRecord, byInteractiveMark, 35);
QANTREL_CHECK_FIELD(UnloadRecord, byFlags, 36);
QANTREL_CHECK_FIELD(UnloadRecord, abyInfoBlock, 37);
QANTREL_CHECK_FIELD(UnloadRecord, dwReserved51, 51);
// Checks the start of the array; the check of wValue71 at 71 confirms its four elements.
QANTREL_CHECK_FIELD(UnloadRecord, apszEmpty, 55);
QANTREL_CHECK_FIELD(UnloadRecord, wValue71, 71);
QANTREL_CHECK_FIELD(UnloadRecord, byFlags73, 73);
QANTREL_CHECK_FIELD(UnloadRecord, dwReserved74, 74);
QANTREL_CHECK_FIELD(UnloadRecord, wValue78, 78);
QANTREL_CHECK_FIELD(UnloadRecord, wValue80, 80);
QANTREL_CHECK_FIELD(UnloadRecord, abyReserved82, 82);

QANTREL_CHECK_FIELD(TranslateRecord, pszLogFile, 2);
QANTREL_CHECK_FIELD(TranslateRecord, pszSqlPath, 6);
QANTREL_CHECK_FIELD(TranslateRecord, dwReserved10, 10);
QANTREL_CHECK_FIELD(TranslateRecord, pfnConfirm, 14);
QANTREL_CHECK_FIELD(TranslateRecord, pfnReportError, 18);
QANTREL_CHECK_FIELD(TranslateRecord, pfnStatusMessage, 22);
QANTREL_CHECK_FIELD(TranslateRecord, byReserved26, 26);
QANTREL_CHECK_FIELD(TranslateRecord, byFlags, 27);
QANTREL_CHECK_FIELD(TranslateRecord, abyReserved28, 28);

QANTREL_CHECK_FIELD(TruncateRecord, pszConnection, 2);
QANTREL_CHECK_FIELD(TruncateRecord, pszEngine, 6);
QANTREL_CHECK_FIELD(TruncateRecord, pfnReportError, 10);
QANTREL_CHECK_FIELD(TruncateRecord, pfnStatusMessage, 14);
QANTREL_CHECK_FIELD(TruncateRecord, byFlags, 18);
QANTREL_CHECK_FIELD(TruncateRecord, byReserved19, 19);

QANTREL_CHECK_FIELD(CreateRecord, pszDbFile, 2);
QANTREL_CHECK_FIELD(CreateRecord, pszLogFile, 6);
QANTREL_CHECK_FIELD(CreateRecord, pszEngine, 10);
QANTREL_CHECK_FIELD(CreateRecord, wValue14, 14);
QANTREL_CHECK_FIELD(CreateRecord, pszCollation, 16);
QANTREL_CHECK_FIELD(CreateRecord, pfnReportError, 20);
QANTREL_CHECK_FIELD(CreateRecord, pfnStatusMessage, 24);
QANTREL_CHECK_FIELD(CreateRecord, wValue28, 28);
QANTREL_CHECK_FIELD(CreateRecord, byInteractiveMark, 30);
QANTREL_CHECK_FIELD(CreateRecord, byFlags, 31);
QANTREL_CHECK_FIELD(CreateRecord, abyReserved32, 32);

// With the version's two bytes and four pointers before it, byFlags lands at 2 + 4 * 4 = 18.
QANTREL_CHECK_FIELD(EraseRecord, pszDbFile, 2);
QANTREL_CHECK_FIELD(EraseRecord, pfnConfirm, 6);
QANTREL_CHECK_FIELD(EraseRecord, pfnReportError, 10);
QANTREL_CHECK_FIELD(EraseRecord, pfnStatusMessage, 14);
QANTREL_CHECK_FIELD(EraseRecord, byFlags, 18);
QANTREL_CHECK_FIELD(EraseRecord, abyReserved19, 19);

QANTREL_CHECK_FIELD(ValidateRecord, pszConnection, 2);
QANTREL_CHECK_FIELD(ValidateRecord, pszEngine, 6);
QANTREL_CHECK_FIELD(ValidateRecord, dwReserved10, 10);
QANTREL_CHECK_FIELD(ValidateRecord, pfnReportError, 14);
QANTREL_CHECK_FIELD(ValidateRecord, pfnStatusMessage, 18);
QANTREL_CHECK_FIELD(ValidateRecord, pfnStatusMessage2, 22);
QANTREL_CHECK_FIELD(ValidateRecord, byFlags, 26);
QANTREL_CHECK_FIELD(ValidateRecord, abyReserved27, 27);

#undef QANTREL_CHECK_FIELD
