// The records QANTREL.DLL sends, as the inspector reads them: for each entry point its
// record's fields (offset, width, kind, name), where its message and confirm callbacks sit,
// and the question it asks. The offsets and sizes come from the records' own layout.
#pragma once

struct Words;

enum FieldKind { kNumber, kText, kCallback, kFlags, kBytes, kAddress };

struct Field {
    unsigned offset;
    unsigned width;
    FieldKind kind;
    const char* name;
};

struct RecordLayout {
    const char* entry;
    const char* record;
    unsigned size;
    const Field* fields;
    unsigned fieldCount;
    int statusOffset;   // ShowStatusMessage, or -1
    int confirmOffset;  // the confirm callback, or -1
    const Words* question;
};

extern const RecordLayout kToolsInit, kToolsFini, kBackup, kInfo, kUnload, kTranslate, kTruncate, kCreate, kErase,
    kValidate;
