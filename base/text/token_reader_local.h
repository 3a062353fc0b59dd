#pragma once
// Pieces shared by the token stream's readers and the text reader: number conversion, the
// typed record filler and a token buffer sized to a reader's limit.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace token_read {

// Longest leading decimal number of text ([sign] digits [. digits] [e [sign] digits]); no
// hexadecimal, no inf or nan. False when text does not begin with one.
bool ParseDecimal(const char *text, double *value);
// Leading [sign] decimal digits, wrapped to 32 bits (so -5 gives 0xFFFFFFFB).
bool ParseUnsigned(const char *text, uint32_t *value);
// Leading hexadecimal digits, wrapped to 32 bits.
bool ParseHex(const char *text, uint32_t *value);
// An integer token: hexadecimal after the first two characters when the second is 'x' or
// 'X' (0x1F and 1x1F are both 31), else ParseUnsigned.
bool ParseIntToken(const char *token, uint32_t *value);

// Index of the last word of the null-ended list equal to token without regard to case, -2
// when none is.
int32_t MatchKeyword(const char *token, va_list words);

// Raised to lo, then lowered to hi (so hi wins when lo > hi).
template <class T> void Clamp(T *v, T lo, T hi) {
    if (*v < lo)
        *v = lo;
    if (*v > hi)
        *v = hi;
}

// A buffer for one token of a reader whose limit is limit characters.
class TokenBuffer {
public:
    explicit TokenBuffer(int32_t limit);
    char *Data() { return data_; }

private:
    char small_[1032];
    std::vector<char> large_;
    char *data_;
};

// Fills a record described by a type string: F or f a float, I or i an int32, S or s a
// char * to a 256-byte block. The fields take the natural layout of a C struct with those
// members in that order, so a caller's struct {float a; char *name;} matches "FS".
class RecordFiller {
public:
    // False when typeString holds more than 255 characters. When *record is null a zeroed
    // record is malloc'd for it (the caller frees it and its text blocks).
    bool Begin(const char *typeString, void **record);
    // Stores one value token in the current field and moves on; after a letter that is none
    // of the above, or past the last field, tokens are ignored.
    void Feed(const char *token);
    // Bytes of the record for a type string (its letters F, I and S only).
    static size_t SizeOf(const char *typeString);
    // Frees the text blocks of a record filled for typeString (not the record itself).
    static void FreeTexts(const char *typeString, void *record);

private:
    char types_[256] = {};
    int pos_ = 0;
    size_t offset_ = 0;
    unsigned char *record_ = nullptr;
};

} // namespace token_read
