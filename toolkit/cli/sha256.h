// SHA-256 (FIPS 180-4), small and self-contained: qantrel.exe links statically and needs
// only the digest of the copies it lists, not a cryptography library. A backup's copies run
// to gigabytes, so whole blocks are hashed where they lie, by the processor's SHA
// instructions when it has them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// How blocks are compressed: plain C++, or the x86 SHA instructions (SHA-NI with SSE4.1 and
// SSSE3), which Sha256() takes whenever this processor has them.
enum class Sha256Path { Portable, Instructions };

bool sha256InstructionsAvailable();  // this processor has SHA-NI, SSE4.1 and SSSE3

class Sha256 {
public:
    Sha256();  // the fastest path this processor has
    // A path of the caller's choice; Instructions only where sha256InstructionsAvailable().
    explicit Sha256(Sha256Path path);
    Sha256Path path() const;  // the path it compresses by
    void add(const void* data, size_t size);
    std::string hex();  // the 64 lower-case hex digits; ends the digest

private:
    void (*blocks_)(uint32_t* state, const uint8_t* data, size_t count);
    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

std::string sha256Hex(const std::string& bytes);

// The digest of an open file from its start, and its size; false with *error when it
// cannot be read to the end. It reads a mebibyte at a time.
bool sha256OfFile(HANDLE file, std::string* hex, unsigned long long* size, DWORD* error);
