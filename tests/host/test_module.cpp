// The built file itself: export table, calling convention, imports, size, resources.
#include "harness.h"

#include <cstring>

namespace {

// A module handle is the address the module is mapped at, so adding an RVA from the headers to
// this gives a pointer into the loaded image.
const uint8_t* image() { return reinterpret_cast<const uint8_t*>(g_host.qantrel); }

const IMAGE_NT_HEADERS* ntHeaders()
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image());
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(image() + dos->e_lfanew);
}

std::string modulePath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(g_host.qantrel, path, MAX_PATH);
    return path;
}

}  // namespace

// The export table keeps its names sorted, and names[i] is compared with kExports[i], so kExports
// must list the exports in name order too. Matching ordinals to that order means a new name
// changes the numbers of those sorted after it.
TEST(BuiltFile, ExportsExactlyTheNineNamesWithOrdinalsInNameOrder)
{
    const auto& dir = ntHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image() + dir.VirtualAddress);
    EXPECT_EQ(1u, exports->Base);
    ASSERT_EQ(9u, exports->NumberOfFunctions);
    ASSERT_EQ(9u, exports->NumberOfNames);
    const auto* names = reinterpret_cast<const DWORD*>(image() + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(image() + exports->AddressOfNameOrdinals);
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(kExports[i].name, reinterpret_cast<const char*>(image() + names[i]));
        // The table holds zero-based indexes into the function table, not ordinals; adding the
        // base of 1 checked above gives the ordinal, so index 0 is ordinal 1.
        EXPECT_EQ(kExports[i].ordinal, ordinals[i] + 1) << kExports[i].name;
        // The lookup by name and the lookup by number must reach the same function, as callers may
        // import either way.
        EXPECT_EQ(GetProcAddress(g_host.qantrel, kExports[i].name),
                  GetProcAddress(g_host.qantrel, MAKEINTRESOURCEA(kExports[i].ordinal)));
    }
}

TEST(BuiltFile, EveryExportRemovesItsOwnArgumentBytes)
{
    // Bytes per export in the order of kExports, four to an argument: 28 is seven arguments, 12 is
    // three. The callee pops them itself, so a wrong count would leave the caller's stack pointer
    // off.
    const int expected[9] = { 28, 28, 4, 12, 28, 20, 24, 36, 24 };
    for (int i = 0; i < 9; ++i) {
        const ExportInfo& info = kExports[i];
        const std::vector<uint32_t> args(expected[i] / 4, 0);  // null texts, silent
        // No export expects -1, so a call that leaves the count unset fails the comparison.
        int popped = -1;
        callExportRaw(info.name, args, &popped);
        EXPECT_EQ(expected[i], popped) << info.name;
    }
}

TEST(BuiltFile, ImportsOnlySystemLibrariesAndStaysSmall)
{
    const auto& dir = ntHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> dlls;
    // The import table carries no count here; a descriptor whose Name is zero ends it.
    for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image() + dir.VirtualAddress); imp->Name;
         ++imp) {
        std::string name = reinterpret_cast<const char*>(image() + imp->Name);
        // Import names may be in either case, so they are compared in capitals. The cast to
        // unsigned char keeps toupper's argument in its valid range.
        for (char& c : name)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        dlls.push_back(name);
    }
    for (const std::string& dll : dlls)
        EXPECT_TRUE(dll == "KERNEL32.DLL" || dll == "USER32.DLL" || dll == "MSVCRT.DLL") << "imports " << dll;

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(modulePath().c_str(), GetFileExInfoStandard, &data));
    // The low half is the whole size only when the high half is zero. The limit is 65,536 bytes,
    // inclusive.
    EXPECT_EQ(0u, data.nFileSizeHigh);
    EXPECT_LE(data.nFileSizeLow, 64u * 1024) << "QANTREL.DLL is " << data.nFileSizeLow << " bytes";
}

TEST(BuiltFile, VersionResourceInChinesePrcBlock)
{
    const std::string path = modulePath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));

    // VerQueryValueA returns pointers into data, so the buffer must outlive them and nothing is
    // freed separately.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit parts: 0x00010000 is 1.0 and 0x00000001 is 0.1, together the 1,
    // 0, 0, 1 of the strings below.
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00000001u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    EXPECT_EQ(0x00000001u, fixed->dwProductVersionLS);

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // Language and code page together name the string block: 0804 and 04B0 give the 080404B0
    // queried below.
    EXPECT_EQ(0x0804, translation[0]);
    EXPECT_EQ(0x04B0, translation[1]);

    const struct {
        const char* key;
        const char* value;
    } strings[] = {
        { "FileDescription", "QANTREL DLL" },
        { "FileVersion", "1, 0, 0, 1" },
        { "InternalName", "QANTREL" },
        { "OriginalFilename", "QANTREL.DLL" },
        { "ProductName", "QANTREL Dynamic Link Library" },
        { "ProductVersion", "1, 0, 0, 1" },
        { "CompanyName", "" },
        { "LegalTrademarks", "" },
    };
    for (const auto& s : strings) {
        char* value = nullptr;
        const std::string query = std::string("\\StringFileInfo\\080404B0\\") + s.key;
        ASSERT_TRUE(VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << s.key;
        EXPECT_STREQ(s.value, length ? value : "") << s.key;
    }
}

namespace {

// Reads a dialog template the way the platform lays it out.
struct TemplateReader {
    const uint8_t* p;
    uint16_t word()
    {
        uint16_t v;
        // Copied rather than dereferenced, so p may stand at any address.
        std::memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    uint32_t dword()
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    // Takes the closing zero as well, leaving p on the next field; an empty text still uses one
    // word.
    std::wstring text()
    {
        std::wstring s;
        while (uint16_t c = word())
            s += static_cast<wchar_t>(c);
        return s;
    }
    // Rounds p up to a multiple of four: an address ending in 6 moves to 8, one ending in 8 stays.
    void align() { p = reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(p) + 3) & ~3u); }
};

}  // namespace

// The reads follow the template's layout field by field, so one left out or of the wrong width
// shifts everything after it.
TEST(BuiltFile, ProgressDialogTemplate1500InChinesePrc)
{
    HRSRC resource = FindResourceExA(g_host.qantrel, reinterpret_cast<LPCSTR>(RT_DIALOG), MAKEINTRESOURCEA(1500),
                                     MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    ASSERT_NE(nullptr, resource);
    TemplateReader r{ static_cast<const uint8_t*>(LockResource(LoadResource(g_host.qantrel, resource))) };
    EXPECT_EQ(0x80C000C0u, r.dword()) << "style";
    EXPECT_EQ(0u, r.dword()) << "extended style";
    EXPECT_EQ(3, r.word()) << "controls";
    r.p += 8;  // placement and size: the window is centred at run time
    // A single zero word means no menu, and likewise the default class; any other value would be
    // followed by more data.
    EXPECT_EQ(0, r.word()) << "menu";
    EXPECT_EQ(0, r.word()) << "class";
    EXPECT_EQ(L"", r.text()) << "caption";
    // Font size and typeface are present only because the style includes DS_SETFONT (0x40).
    EXPECT_EQ(10, r.word()) << "font size";
    EXPECT_EQ(L"System", r.text());

    // The message line 1000 (a visible static), and the two hidden buttons.
    const struct {
        uint32_t style;
        uint16_t id;
        uint16_t atom;
        const wchar_t* text;
    } items[] = {
        { 0x50020001, 1000, 0x0082, L"" },
        { 0x40010000, IDOK, 0x0080, L"\u786E\u5B9A" },      // 确定
        { 0x40010000, IDCANCEL, 0x0080, L"\u53D6\u6D88" },  // 取消
    };
    for (const auto& item : items) {
        // Each control starts on a four-byte boundary. The OK button takes 30 bytes with its
        // two-character text, so two bytes of padding follow it.
        r.align();
        EXPECT_EQ(item.style, r.dword()) << "control " << item.id;
        EXPECT_EQ(0u, r.dword());
        r.p += 8;  // placement and size
        EXPECT_EQ(item.id, r.word());
        // 0xFFFF says that the class is given as an atom in the next word, not as a name.
        EXPECT_EQ(0xFFFF, r.word());
        EXPECT_EQ(item.atom, r.word());
        EXPECT_EQ(std::wstring(item.text), r.text()) << "control " << item.id;
        EXPECT_EQ(0, r.word()) << "creation data";
    }
}
