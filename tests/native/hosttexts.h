// Host texts per code page: a directory as a host passes it, and the path the text rules
// make of it and "demo.db" (trimmed, then one '\' unless its last character is one). In
// UTF-8 here; each test converts them to the row's code page. The natively built rules run
// every row under its code page; the DLL under Wine runs the rows of the system's. Under
// GBK's rules the rows of 932, 1252 and 65001 fail.
#pragma once

struct HostTextRow {
    unsigned codePage;
    const char* what;
    const char8_t* dir;
    const char8_t* path;
};

inline constexpr HostTextRow kHostTextRows[] = {
    { 936, "a '\\' ends the path", u8"C:\\DB\\", u8"C:\\DB\\demo.db" },
    { 936, "a trail byte 0x5C is no separator", u8"D:\\盶", u8"D:\\盶\\demo.db" },
    { 936, "a character, then a real '\\'", u8"a乗\\", u8"a乗\\demo.db" },
    { 936, "blanks round a character", u8"  D:\\数据 \t", u8"D:\\数据\\demo.db" },
    { 932, "half-width katakana, then '\\'", u8"D:\\ｱ\\", u8"D:\\ｱ\\demo.db" },
    { 932, "a trail byte 0x5C is no separator", u8"D:\\表", u8"D:\\表\\demo.db" },
    { 932, "a blank after half-width katakana", u8"D:\\ｿﾌﾄ ", u8"D:\\ｿﾌﾄ\\demo.db" },
    { 950, "a trail byte 0x5C is no separator", u8"D:\\功", u8"D:\\功\\demo.db" },
    { 950, "a blank after a character", u8"D:\\資料 ", u8"D:\\資料\\demo.db" },
    { 949, "a blank after Hangul", u8"D:\\데이터 ", u8"D:\\데이터\\demo.db" },
    { 949, "Hangul, then '\\'", u8"D:\\자료\\", u8"D:\\자료\\demo.db" },
    { 1252, "a blank after 'é'", u8"C:\\Café ", u8"C:\\Café\\demo.db" },
    { 1252, "'é', then '\\'", u8"C:\\Café\\", u8"C:\\Café\\demo.db" },
    { 65001, "a blank after a character of three bytes", u8"D:\\中 ", u8"D:\\中\\demo.db" },
    { 65001, "a character of three bytes, then '\\'", u8"D:\\中\\", u8"D:\\中\\demo.db" },
};
