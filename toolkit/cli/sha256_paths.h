// The two ways of compressing SHA-256 blocks, and the processor check that picks one. Each
// takes `count` whole 64-byte blocks at `data` (any alignment) into `state`.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint32_t kSha256Round[64];

void sha256BlocksPortable(uint32_t* state, const uint8_t* data, size_t count);
// Only where shaInstructionsIn(cpuidWords()) holds: it executes SHA-NI, SSE4.1 and SSSE3.
void sha256BlocksInstructions(uint32_t* state, const uint8_t* data, size_t count);

// The CPUID words that tell: the highest standard leaf (leaf 0, EAX), leaf 1's ECX (SSSE3
// bit 9, SSE4.1 bit 19) and leaf 7's EBX (SHA bit 29).
struct CpuidWords {
    uint32_t maxLeaf;
    uint32_t leaf1Ecx;
    uint32_t leaf7Ebx;
};

CpuidWords cpuidWords();  // this processor's
bool shaInstructionsIn(const CpuidWords& words);
