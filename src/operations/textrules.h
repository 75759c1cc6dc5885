// Rules that turn the callers' texts into the texts the tools library receives.
// Platform-free, so that they can be tested and fuzzed natively.
#pragma once

#include "platform/cstring.h"

// D, then one '\' unless D's last character already is '\', then N.
CString JoinPath(const CString& strDir, const CString& strName);

// The connection string: "UID=" uid ";PWD=" pwd ";DBF=" and the joined database path.
CString ConnectionString(const CString& strUserId, const CString& strPassword,
                         const CString& strDbPath, const CString& strDbFile);

// A fixed buffer of nSize bytes carries at most nSize - 1 bytes of text and its zero.
bool FitsBuffer(const CString& strText, unsigned nSize);

// Copies the text's bytes into a zeroed buffer, which supplies the terminating zero.
// Refuses (and leaves the buffer alone) when the text does not fit whole.
bool CopyToBuffer(const CString& strText, char* pBuffer, unsigned nSize);
