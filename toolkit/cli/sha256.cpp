/*
 * Picks a block routine for this processor, feeds it bytes that arrive in pieces of any size, and
 * returns the digest as hex text. The constructor fixes the routine in blocks_, and add() and
 * hex() both compress through that pointer, so the two paths share one buffering and one padding.
 * Call add() as often as needed and then hex() once: the padding goes into the same state, so
 * later calls would not continue the digest. sha256Hex and sha256OfFile wrap that sequence for a
 * string and for an open file.
 */
#include "sha256.h"

#include <cpuid.h>

#include <cstring>
#include <vector>

#include "sha256_paths.h"

CpuidWords cpuidWords()
{
    CpuidWords words = {};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return words;
    words.maxLeaf = a;
    if (__get_cpuid(1, &a, &b, &c, &d))
        words.leaf1Ecx = c;
    // __cpuid_count does not check the highest leaf as __get_cpuid does, so leaf 7 is asked only
    // where it exists; otherwise its word stays 0 and reads as "no SHA".
    if (words.maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        words.leaf7Ebx = b;
    }
    return words;
}

bool shaInstructionsIn(const CpuidWords& words)
{
    const uint32_t ssse3 = 1u << 9, sse41 = 1u << 19, sha = 1u << 29;
    return words.maxLeaf >= 7 && (words.leaf1Ecx & ssse3) && (words.leaf1Ecx & sse41) && (words.leaf7Ebx & sha);
}

bool sha256InstructionsAvailable()
{
    // A static local: CPUID runs on the first call only, and later digests reuse the answer.
    static const bool available = shaInstructionsIn(cpuidWords());
    return available;
}

Sha256::Sha256() : Sha256(sha256InstructionsAvailable() ? Sha256Path::Instructions : Sha256Path::Portable) {}

Sha256::Sha256(Sha256Path path)
    : blocks_(path == Sha256Path::Instructions ? sha256BlocksInstructions : sha256BlocksPortable)
{
    static const uint32_t kStart[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    std::memcpy(state_, kStart, sizeof state_);
}

Sha256Path Sha256::path() const
{
    return blocks_ == sha256BlocksInstructions ? Sha256Path::Instructions : Sha256Path::Portable;
}

// Whole blocks go straight from the caller's bytes; only a block's start or its end that
// a piece leaves over waits in buffer_.
void Sha256::add(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    total_ += size;
    if (used_ > 0) {
        // Tops up a block begun earlier. With used_ 60 and size 10, take is 4: the full block is
        // compressed and the other 6 bytes go on below.
        const size_t take = size < 64 - used_ ? size : 64 - used_;
        std::memcpy(buffer_ + used_, p, take);
        used_ += take, p += take, size -= take;
        // Still short of a block: going on would copy to the front of buffer_ and overwrite what
        // waits there.
        if (used_ < 64)
            return;
        blocks_(state_, buffer_, 1);
        used_ = 0;
    }
    if (size >= 64) {
        blocks_(state_, p, size / 64);
        p += size / 64 * 64, size %= 64;
    }
    std::memcpy(buffer_, p, size);
    used_ = size;
}

std::string Sha256::hex()
{
    // The padding: 0x80, zeros up to 56 bytes into a block (a block of its own when fewer
    // than nine bytes are left), then the length in bits, big-endian.
    const uint64_t bits = total_ * 8;
    // There is room for this byte, since add() leaves used_ below 64.
    buffer_[used_++] = 0x80;
    // After 3 bytes, 0x80 lands at 3 and zeros fill 4 to 55. After 60 bytes, zeros run to 63, that
    // block is compressed, and a second one gets 56 zeros before the length.
    while (used_ != 56) {
        if (used_ == 64) {
            blocks_(state_, buffer_, 1);
            used_ = 0;
        } else {
            buffer_[used_++] = 0;
        }
    }
    for (int i = 0; i < 8; ++i)
        buffer_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    blocks_(state_, buffer_, 1);
    used_ = 0;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint32_t word : state_)
        for (int shift = 28; shift >= 0; shift -= 4)
            text += kDigits[(word >> shift) & 0xF];
    return text;
}

std::string sha256Hex(const std::string& bytes)
{
    Sha256 digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

bool sha256OfFile(HANDLE file, std::string* hex, unsigned long long* size, DWORD* error)
{
    LARGE_INTEGER start = {};
    // The handle may have been read before; without the rewind only the rest of the file would be
    // hashed.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        *error = GetLastError();
        return false;
    }
    Sha256 digest;
    std::vector<char> buffer(1024 * 1024);
    unsigned long long total = 0;
    DWORD got = 0;
    // A successful read of 0 bytes marks the end of the file; adding that empty piece changes
    // nothing. *hex and *size are set only after it, so a failed read leaves them as they were.
    do {
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            *error = GetLastError();
            return false;
        }
        digest.add(buffer.data(), got);
        total += got;
    } while (got > 0);
    *hex = digest.hex();
    *size = total;
    return true;
}
