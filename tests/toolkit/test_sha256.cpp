// qantrel.exe's SHA-256: both ways of compressing blocks on the standard messages and the
// padding's boundary lengths, against each other on every short length and in odd pieces,
// the processor check, and the digest of files against the system's sha256sum.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "sha256.h"
#include "sha256_paths.h"

namespace {

const char* pathName(Sha256Path path) { return path == Sha256Path::Portable ? "portable" : "SHA instructions"; }

// The paths this processor can run: the portable one always.
std::vector<Sha256Path> pathsHere()
{
    std::vector<Sha256Path> paths = { Sha256Path::Portable };
    if (sha256InstructionsAvailable())
        paths.push_back(Sha256Path::Instructions);
    return paths;
}

std::string digestOf(Sha256Path path, const std::string& bytes)
{
    Sha256 digest(path);
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

// The same bytes added in pieces of the sizes given, in turn, from `first` on.
std::string digestInPieces(Sha256Path path, const std::string& bytes, const std::vector<size_t>& sizes,
                           size_t first)
{
    Sha256 digest(path);
    for (size_t at = 0, i = first; at < bytes.size(); ++i) {
        const size_t take = std::min(sizes[i % sizes.size()], bytes.size() - at);
        digest.add(bytes.data() + at, take);
        at += take;
    }
    return digest.hex();
}

// Bytes that differ from one length to the next and along the message.
std::string pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 167 + length * 13 + (i >> 8));
    return bytes;
}

// sha256sum's lines for the files, run as a Unix program. Wine hands it a file as its
// standard output (not a pipe), and its handle tells nothing of its end: the output is
// complete when it holds a line for each file.
std::string sha256sumOf(const std::vector<std::string>& paths, const std::string& outputPath)
{
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE output = CreateFileW(wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                0, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        return "";
    std::string commandLine = "sha256sum";
    for (const std::string& path : paths)
        commandLine.append(" ").append(unixPath(path));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process = {};
    std::wstring line = wide(commandLine);
    const BOOL started = CreateProcessW(L"Z:\\usr\\bin\\sha256sum", &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(output);
    if (!started)
        return "";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string text;
    for (int waited = 0; waited < 10000; waited += 10) {
        text = readFile(outputPath);
        if (std::count(text.begin(), text.end(), '\n') >= static_cast<long>(paths.size()))
            break;
        Sleep(10);
    }
    return text;
}

}  // namespace

TEST(Sha256, StandardMessagesAndPaddingBoundaries)
{
    const struct {
        const char* label;
        std::string message;
        const char* digest;
    } rows[] = {
        { "empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { "896 bits",
          "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
          "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1" },
        { "a million a", std::string(1000000, 'a'),
          "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        // The padding: 55 bytes leave just room for 0x80 and the length, 56 do not; 63 leave
        // room for 0x80 alone, 64 for nothing.
        { "55 a", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { "56 a", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { "63 a", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34" },
        { "64 a", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { "119 a", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb" },
        { "120 a", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c" },
    };
    for (Sha256Path path : pathsHere())
        for (const auto& row : rows)
            EXPECT_EQ(row.digest, digestOf(path, row.message)) << pathName(path) << ", " << row.label;
    // And the defaults that qantrel.exe calls.
    for (const auto& row : rows)
        EXPECT_EQ(row.digest, sha256Hex(row.message)) << "sha256Hex, " << row.label;
}

// Each block function itself, not through Sha256's choice of it: the one padded block of
// "abc" from the starting state gives the digest's words.
TEST(Sha256, EachBlockFunctionOnTheBlockOfAbc)
{
    uint8_t block[64] = { 'a', 'b', 'c', 0x80 };
    block[63] = 24;  // the length in bits
    const uint32_t digest[8] = { 0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad };
    struct {
        const char* label;
        void (*blocks)(uint32_t*, const uint8_t*, size_t);
    } functions[] = { { "sha256BlocksPortable", sha256BlocksPortable },
                      { "sha256BlocksInstructions", sha256BlocksInstructions } };
    for (const auto& function : functions) {
        if (function.blocks == sha256BlocksInstructions && !sha256InstructionsAvailable())
            continue;
        uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
        function.blocks(state, block, 1);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(digest[i], state[i]) << function.label << ": word " << i << " got 0x" << std::hex << state[i];
    }
}

// Calls the block function with the stack `skew` bytes past a 16-byte boundary at the call,
// as a caller that keeps only the 4-byte alignment of 32-bit Windows may.
void callOnSkewedStack(void (*blocks)(uint32_t*, const uint8_t*, size_t), uint32_t* state, const uint8_t* data,
                       size_t count, unsigned skew)
{
    const struct {
        void (*blocks)(uint32_t*, const uint8_t*, size_t);
        uint32_t* state;
        const uint8_t* data;
        size_t count;
        unsigned below;  // what to take off a 16-byte boundary before the 4 + 12 bytes pushed
    } call = { blocks, state, data, count, 16 - skew };
    asm volatile("mov %%esp, %%esi\n\t"
                 "and $-16, %%esp\n\t"
                 "sub 16(%[call]), %%esp\n\t"
                 "sub $4, %%esp\n\t"
                 "push 12(%[call])\n\t"
                 "push 8(%[call])\n\t"
                 "push 4(%[call])\n\t"
                 "call *(%[call])\n\t"
                 "mov %%esi, %%esp"
                 :
                 : [call] "b"(&call)
                 : "eax", "ecx", "edx", "esi", "memory", "cc");
}

// The SHA instructions' spills need 16-byte alignment, which the function makes itself: a
// misaligned stack would end the program here (and show this test's name as the last run).
TEST(Sha256, InstructionsOnAnyStackAlignment)
{
    if (!sha256InstructionsAvailable())
        GTEST_SKIP() << "this processor has no SHA instructions";
    const std::string bytes = pattern(64 * 5);
    uint32_t expected[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    sha256BlocksPortable(expected, reinterpret_cast<const uint8_t*>(bytes.data()), 5);
    for (unsigned skew : { 0u, 4u, 8u, 12u }) {
        uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
        callOnSkewedStack(sha256BlocksInstructions, state, reinterpret_cast<const uint8_t*>(bytes.data()), 5, skew);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(expected[i], state[i]) << "stack skewed by " << skew << ": word " << i;
    }
}

TEST(Sha256, PathsAgreeOnEveryLengthWholeAndInPieces)
{
    const std::vector<size_t> pieces = { 1, 3, 5, 7, 13, 31, 63, 65, 127, 129 };
    const std::vector<Sha256Path> paths = pathsHere();
    int failed = 0;
    for (size_t length = 0; length <= 1100 && failed < 10; ++length) {
        const std::string bytes = pattern(length);
        const std::string reference = digestOf(Sha256Path::Portable, bytes);
        for (Sha256Path path : paths) {
            const std::string whole = digestOf(path, bytes);
            const std::string pieced = digestInPieces(path, bytes, pieces, length);
            if (path != Sha256Path::Portable && whole != reference)
                ++failed, ADD_FAILURE() << length << " bytes whole: " << pathName(path) << " got " << whole
                                        << ", portable " << reference;
            if (pieced != reference)
                ++failed, ADD_FAILURE()
                              << length << " bytes in pieces from size " << pieces[length % pieces.size()] << ": "
                              << pathName(path) << " got " << pieced << ", whole portable " << reference;
        }
    }
    EXPECT_EQ(0, failed) << "the first failures are above; the rest were not tried";
}

// The bytes the choice rests on, as rows: SSSE3 is leaf 1 ECX bit 9, SSE4.1 bit 19, SHA leaf
// 7 EBX bit 29, and leaf 7 counts only where leaf 0 says it exists.
TEST(Sha256, InstructionsChosenByTheirCpuidBits)
{
    const uint32_t ssse3 = 1u << 9, sse41 = 1u << 19, sha = 1u << 29;
    const struct {
        const char* label;
        CpuidWords words;
        bool usable;
    } rows[] = {
        { "all three", { 7, ssse3 | sse41, sha }, true },
        { "all three, leaves up to 0x1f", { 0x1f, 0xffffffff, 0xffffffff }, true },
        { "no leaf 7", { 6, ssse3 | sse41, sha }, false },
        { "no SHA", { 7, ssse3 | sse41, ~sha }, false },
        { "no SSE4.1", { 7, ~sse41, sha }, false },
        { "no SSSE3", { 7, ~ssse3, sha }, false },
        { "only the neighbouring bits",
          { 7, ssse3 << 1 | ssse3 >> 1 | sse41 << 1 | sse41 >> 1, sha << 1 | sha >> 1 },
          false },
        { "nothing", { 0, 0, 0 }, false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.usable, shaInstructionsIn(row.words))
            << row.label << ": max leaf " << row.words.maxLeaf << std::hex << ", leaf 1 ECX 0x"
            << row.words.leaf1Ecx << ", leaf 7 EBX 0x" << row.words.leaf7Ebx;
}

// This processor's answer against what Linux read of it: the flags of /proc/cpuinfo.
TEST(Sha256, InstructionsAvailableAsTheProcessorSays)
{
    const std::string cpuinfo = readFile("Z:\\proc\\cpuinfo");
    const size_t at = cpuinfo.find("\nflags");
    if (at == std::string::npos)
        GTEST_SKIP() << "no /proc/cpuinfo to compare with: not under Wine on Linux";
    std::istringstream flags(cpuinfo.substr(at + 1, cpuinfo.find('\n', at + 1) - at - 1));
    bool shaNi = false, sse41 = false, ssse3 = false;
    for (std::string flag; flags >> flag;)
        shaNi |= flag == "sha_ni", sse41 |= flag == "sse4_1", ssse3 |= flag == "ssse3";
    const bool expected = shaNi && sse41 && ssse3;
    const CpuidWords words = cpuidWords();
    EXPECT_EQ(expected, sha256InstructionsAvailable())
        << "/proc/cpuinfo: sha_ni " << shaNi << ", sse4_1 " << sse41 << ", ssse3 " << ssse3 << "; CPUID max leaf "
        << words.maxLeaf << std::hex << ", leaf 1 ECX 0x" << words.leaf1Ecx << ", leaf 7 EBX 0x" << words.leaf7Ebx;
    // The digest qantrel.exe makes takes the instructions whenever they are there.
    EXPECT_STREQ(pathName(expected ? Sha256Path::Instructions : Sha256Path::Portable), pathName(Sha256().path()));
    EXPECT_STREQ(pathName(Sha256Path::Portable), pathName(Sha256(Sha256Path::Portable).path()));
    if (!expected)
        GTEST_SKIP() << "this processor has no SHA instructions: only the portable path was tested";
}

TEST(Sha256, FilesAsSha256sumHashesThem)
{
    const std::string folder = freshFolder("sha256-files");
    const size_t MiB = 1024 * 1024;
    const size_t sizes[] = { 0, 1, 55, 64, 65, MiB - 1, MiB, MiB + 1, 3 * MiB + 17 };
    std::vector<std::string> paths;
    for (size_t size : sizes) {
        paths.push_back(folder + "\\" + std::to_string(size) + ".bin");
        writeFile(paths.back(), pattern(size));
    }
    const std::string listed = sha256sumOf(paths, folder + "\\sha256sum.txt");
    for (size_t size : sizes) {
        const std::string path = folder + "\\" + std::to_string(size) + ".bin";
        const std::string unixName = unixPath(path);
        const size_t at = listed.find("  " + unixName + "\n");
        ASSERT_TRUE(at != std::string::npos && at >= 64) << "sha256sum said nothing of " << unixName << ":\n"
                                                         << listed;
        const std::string expected = listed.substr(at - 64, 64);
        HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file) << path << ": error " << GetLastError();
        // From the file's start, wherever its pointer was.
        LARGE_INTEGER end = {};
        SetFilePointerEx(file, end, nullptr, FILE_END);
        std::string hex;
        unsigned long long hashed = 0;
        DWORD error = 0;
        EXPECT_TRUE(sha256OfFile(file, &hex, &hashed, &error)) << size << " bytes: error " << error;
        CloseHandle(file);
        EXPECT_EQ(expected, hex) << size << " bytes";
        EXPECT_EQ(size, hashed) << "the size sha256OfFile gave";
    }
    // A handle that cannot read: false, and the reason.
    HANDLE writeOnly = CreateFileW(wide(folder + "\\1.bin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    std::string hex = "untouched";
    unsigned long long hashed = 0;
    DWORD error = 0;
    EXPECT_FALSE(sha256OfFile(writeOnly, &hex, &hashed, &error)) << "a write-only handle: got " << hex;
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    EXPECT_EQ("untouched", hex);
    CloseHandle(writeOnly);
}
