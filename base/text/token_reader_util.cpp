/*
 * Turns token text into numbers and into the fields of a typed record. The parsers read a number
 * at the start of the text, ignore what follows it and leave the output untouched when they fail.
 * RecordFiller relies on that: Begin picks or allocates the record, then each Feed call parses one
 * token into the field at the running offset. SizeOf, Feed and FreeTexts must compute the same
 * offsets, so a layout change belongs in all three.
 */
#include "base/text/token_reader_local.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace token_read {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Size and alignment of the field a type letter stands for; 0 for other letters.
size_t FieldSize(char t) {
    switch (t) {
    case 'F':
    case 'f':
        return sizeof(float);
    case 'I':
    case 'i':
        return sizeof(int32_t);
    case 'S':
    case 's':
        return sizeof(char *);
    default:
        return 0;
    }
}

inline size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

} // namespace

// Finds the end of the number by hand, so that strtod sees plain decimal text only: "0x10" gives 0
// and "12abc" gives 12.
bool ParseDecimal(const char *text, double *value) {
    const char *p = text;
    if (*p == '+' || *p == '-')
        ++p;
    const char *digits = p;
    while (IsDigit(*p))
        ++p;
    bool any = p != digits;
    if (*p == '.') {
        ++p;
        const char *frac = p;
        while (IsDigit(*p))
            ++p;
        // Digits on one side of the point are enough: "5." and ".5" pass, "." alone fails.
        any = any || p != frac;
    }
    if (!any)
        return false;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        // The exponent counts only with at least one digit, so "2e+" is read as 2.
        if (IsDigit(*q)) {
            while (IsDigit(*q))
                ++q;
            p = q;
        }
    }
    std::string number(text, p);
    *value = strtod(number.c_str(), nullptr);
    return true;
}

bool ParseUnsigned(const char *text, uint32_t *value) {
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!IsDigit(*p))
        return false;
    uint32_t v = 0;
    // Unsigned arithmetic makes the wrap well defined: 4294967296 gives 0.
    for (; IsDigit(*p); ++p)
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    *value = negative ? 0u - v : v;
    return true;
}

bool ParseHex(const char *text, uint32_t *value) {
    if (HexDigit(*text) < 0)
        return false;
    uint32_t v = 0;
    for (const char *p = text; HexDigit(*p) >= 0; ++p)
        v = v * 16u + static_cast<uint32_t>(HexDigit(*p));
    *value = v;
    return true;
}

int32_t MatchKeyword(const char *token, va_list words) {
    int32_t found = -2;
    int32_t index = 0;
    // The search goes on after a match, so a later duplicate wins: "yes" against "yes", "no",
    // "YES" gives 2. The list must end with a null char pointer.
    for (const char *w = va_arg(words, const char *); w; w = va_arg(words, const char *), ++index)
        if (strcasecmp(token, w) == 0)
            found = index;
    return found;
}

bool ParseIntToken(const char *token, uint32_t *value) {
    // Testing token[0] first keeps the read of token[1] inside an empty string.
    if (token[0] && (token[1] == 'x' || token[1] == 'X'))
        return ParseHex(token + 2, value);
    return ParseUnsigned(token, value);
}

TokenBuffer::TokenBuffer(int32_t limit) : data_(small_) {
    // One byte is added for the terminating zero, so a limit of 1031 still fits small_ and 1032
    // moves to large_.
    size_t need = limit < 0 ? 1025 : static_cast<size_t>(limit) + 1;
    if (need > sizeof small_) {
        large_.resize(need);
        data_ = large_.data();
    }
}

size_t RecordFiller::SizeOf(const char *typeString) {
    size_t offset = 0, align = 1;
    for (const char *t = typeString; *t; ++t) {
        size_t s = FieldSize(*t);
        if (!s)
            continue;
        // Each field is aligned to its own size. With 8-byte pointers "FS" puts the float at 0 and
        // the pointer at 8, 16 bytes in all; "SF" ends at 12 and is padded to 16 below.
        offset = AlignUp(offset, s) + s;
        if (s > align)
            align = s;
    }
    return AlignUp(offset, align);
}

void RecordFiller::FreeTexts(const char *typeString, void *record) {
    size_t offset = 0;
    for (const char *t = typeString; *t && record; ++t) {
        size_t s = FieldSize(*t);
        if (!s)
            continue;
        offset = AlignUp(offset, s);
        if (*t == 'S' || *t == 's') {
            char *block;
            // Blocks that were never filled are null in a zeroed record, and free accepts null.
            memcpy(&block, static_cast<unsigned char *>(record) + offset, sizeof block);
            free(block);
        }
        offset += s;
    }
}

bool RecordFiller::Begin(const char *typeString, void **record) {
    if (strlen(typeString) > 255)
        return false;
    snprintf(types_, sizeof types_, "%s", typeString);
    pos_ = 0;
    offset_ = 0;
    // A record supplied by the caller must hold null or a 256-byte block in each text field,
    // because Feed writes through a pointer that is not null.
    if (!*record) {
        size_t size = SizeOf(types_);
        *record = calloc(1, size ? size : 1);
    }
    record_ = static_cast<unsigned char *>(*record);
    return true;
}

void RecordFiller::Feed(const char *token) {
    char t = types_[pos_];
    size_t s = FieldSize(t);
    // pos_ stays put here, so an unknown letter or the closing zero of types_ stops the filling
    // for good.
    if (!s || !record_)
        return;
    unsigned char *field = record_ + AlignUp(offset_, s);
    if (t == 'F' || t == 'f') {
        // The zero set beforehand is what gets stored when the token is no number; the field is
        // still used up.
        double d = 0;
        ParseDecimal(token, &d);
        float f = static_cast<float>(d);
        memcpy(field, &f, sizeof f);
    } else if (t == 'I' || t == 'i') {
        uint32_t v = 0;
        ParseIntToken(token, &v);
        int32_t i = static_cast<int32_t>(v);
        memcpy(field, &i, sizeof i);
    } else {
        char *block;
        memcpy(&block, field, sizeof block);
        // A block already present is reused, so filling a record again allocates nothing new.
        if (!block) {
            block = static_cast<char *>(malloc(256));
            memcpy(field, &block, sizeof block);
        }
        // The blocks hold 255 characters; a longer text is cut there.
        if (block)
            snprintf(block, 256, "%s", token);
    }
    offset_ = AlignUp(offset_, s) + s;
    ++pos_;
}

} // namespace token_read
