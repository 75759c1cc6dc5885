/*
 * Builds the joined path and the connection string, and copies finished texts into fixed buffers.
 * ConnectionString gets its DBF part from JoinPath, and CopyToBuffer asks FitsBuffer before it
 * touches memory.
 */
#include "operations/textrules.h"

#include <string.h>

CString JoinPath(const CString& strDir, const CString& strName)
{
    CString strPath(strDir);
    // An empty directory does not end with a separator either, so "" and "a.db" give "\a.db".
    if (!strDir.EndsWithSeparator())
        strPath += '\\';
    strPath += strName;
    return strPath;
}

CString ConnectionString(const CString& strUserId, const CString& strPassword,
                         const CString& strDbPath, const CString& strDbFile)
{
    CString strConnection("UID=");
    strConnection += strUserId;
    strConnection += ";PWD=";
    strConnection += strPassword;
    strConnection += ";DBF=";
    strConnection += JoinPath(strDbPath, strDbFile);
    return strConnection;
}

bool FitsBuffer(const CString& strText, unsigned nSize)
{
    return nSize > 0 && static_cast<unsigned>(strText.GetLength()) < nSize;
}

bool CopyToBuffer(const CString& strText, char* pBuffer, unsigned nSize)
{
    if (!FitsBuffer(strText, nSize))
        return false;
    // The zero is not copied, but room for it is kept: 255 bytes go into a buffer of 256, 256
    // bytes are refused.
    memcpy(pBuffer, static_cast<const char*>(strText), strText.GetLength());
    return true;
}
