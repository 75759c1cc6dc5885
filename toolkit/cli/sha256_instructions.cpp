// SHA-256's compression by the x86 SHA instructions: sha256rnds2 does two rounds,
// sha256msg1/2 extend the message, SSSE3 turns the big-endian words and SSE4.1 blends the
// state's halves. Compiled for those instructions here only (the target attribute), so the
// rest of qantrel.exe runs on any x86 processor; Sha256 calls it only when CPUID says so.
#include "sha256_paths.h"

#include <immintrin.h>

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// Four rounds: the words w with their constants, two rounds on each half of the sum.
SHA_TARGET inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int group)
{
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256Round + 4 * group));
    const __m128i sum = _mm_add_epi32(w, k);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(sum, 0x0E));
}

// The next four words from the sixteen before them: w0 holds W[t-16..t-13], w1 W[t-12..t-9],
// w2 W[t-8..t-5], w3 W[t-4..t-1].
SHA_TARGET inline __m128i nextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3)
{
    return _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4)), w3);
}

}  // namespace

// A 32-bit Windows stack is only 4-byte aligned: the entry aligns it for the 16-byte spills.
SHA_TARGET __attribute__((force_align_arg_pointer)) void sha256BlocksInstructions(uint32_t* state,
                                                                                  const uint8_t* data, size_t count)
{
    const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions hold the state as A B E F and C D G H (A, C in the high lanes).
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, data += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        const auto* words = reinterpret_cast<const __m128i*>(data);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(words), bigEndian);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), bigEndian);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), bigEndian);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), bigEndian);
        fourRounds(abef, cdgh, w0, 0);
        fourRounds(abef, cdgh, w1, 1);
        fourRounds(abef, cdgh, w2, 2);
        fourRounds(abef, cdgh, w3, 3);
        for (int group = 4; group < 16; group += 4) {
            w0 = nextWords(w0, w1, w2, w3);
            fourRounds(abef, cdgh, w0, group);
            w1 = nextWords(w1, w2, w3, w0);
            fourRounds(abef, cdgh, w1, group + 1);
            w2 = nextWords(w2, w3, w0, w1);
            fourRounds(abef, cdgh, w2, group + 2);
            w3 = nextWords(w3, w0, w1, w2);
            fourRounds(abef, cdgh, w3, group + 3);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
