// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sixty-four bytes of JSON at a time, for the readers that only follow its strings and
// brackets through a long history.

#ifdef __SSE2__
#include <cstdint>

#include <emmintrin.h>

/// Which of the 64 bytes at p are backslashes, quotes, opening and closing brackets.
struct JsonMarks
{
    uint64_t backslashes = 0;
    uint64_t quotes = 0;
    uint64_t opening = 0;
    uint64_t closing = 0;

    explicit JsonMarks(const char *p)
    {
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i squareOpen = _mm_set1_epi8('[');
        const __m128i curlyOpen = _mm_set1_epi8('{');
        const __m128i squareClose = _mm_set1_epi8(']');
        const __m128i curlyClose = _mm_set1_epi8('}');
        const auto bits = [](__m128i found, int part) {
            return uint64_t(uint16_t(_mm_movemask_epi8(found))) << (16 * part);
        };
        for (int part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * part));
            backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash), part);
            quotes |= bits(_mm_cmpeq_epi8(bytes, quote), part);
            opening |= bits(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, squareOpen), _mm_cmpeq_epi8(bytes, curlyOpen)),
                part);
            closing |= bits(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, squareClose), _mm_cmpeq_epi8(bytes, curlyClose)),
                part);
        }
    }
};

/// Each bit set where an odd number of bits at or below it are set: with the quotes' bits,
/// the bytes from an opening quote up to its closing one.
inline uint64_t insideQuotes(uint64_t bits)
{
    for (int shift = 1; shift < 64; shift *= 2)
        bits ^= bits << shift;
    return bits;
}
#endif
