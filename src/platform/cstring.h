// A small byte string in the style of MFC's CString: what the module needs and no more.
// Lengths are in bytes; trimming and the separator test walk the characters of the host's
// code page (platform/codepage.h). It differs from MFC's class in two ways: a failed
// allocation does not throw, the string remembers it (IsOutOfMemory), and so does every
// string built from it; and every buffer it lets go of is wiped first, because a string may
// hold a password. Appending the string to itself, or a part of it, is allowed.
#pragma once

class CString {
public:
    CString();
    CString(const char* psz);
    CString(const CString& other);
    ~CString();

    CString& operator=(const char* psz);  // null gives an empty string
    CString& operator=(const CString& other);
    CString& operator+=(const char* psz);
    CString& operator+=(const CString& other);
    CString& operator+=(char ch);

    int GetLength() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }
    bool IsOutOfMemory() const { return m_bOutOfMemory; }
    operator const char*() const { return m_pszData ? m_pszData : ""; }

    void Empty() { Release(); }  // frees (and wipes) the buffer now

    // Remove white space from one end; a byte of a double-byte character is never removed.
    void TrimLeft();
    void TrimRight();
    void Trim()
    {
        TrimRight();
        TrimLeft();
    }

    bool EndsWithSeparator() const;  // last character is a single-byte '\'
    bool Contains(char ch) const;

private:
    void Append(const char* pch, int nCount);
    void Release();  // wipes before freeing: strings may hold a password

    char* m_pszData;
    int m_nLength;
    int m_nCapacity;
    bool m_bOutOfMemory;
};

// Overwrites memory in a way the compiler may not drop as a dead store.
void WipeBytes(void* pv, unsigned nBytes);

CString operator+(const CString& left, const char* right);
CString operator+(const CString& left, const CString& right);
