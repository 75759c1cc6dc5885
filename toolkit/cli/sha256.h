// SHA-256 (FIPS 180-4), small and self-contained: qantrel.exe links statically and needs
// only the digest of the copies it lists, not a cryptography library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void add(const void* data, size_t size);
    std::string hex();  // the 64 lower-case hex digits; ends the digest

private:
    void block(const uint8_t* p);
    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

std::string sha256Hex(const std::string& bytes);

// The digest of an open file from its start, and its size; false with *error when it
// cannot be read to the end.
bool sha256OfFile(HANDLE file, std::string* hex, unsigned long long* size, DWORD* error);
