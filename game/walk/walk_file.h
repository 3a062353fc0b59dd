#pragma once
// The text stream of walk-area files: whitespace-separated words and numbers, section words
// compared exactly. The reader works on a byte span it does not own and never reads past it.

#include <cstddef>
#include <cstdint>
#include <string>

class ge_WalkReader {
public:
    ge_WalkReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    ge_WalkReader(const char *text, size_t size)
        : data_(reinterpret_cast<const uint8_t *>(text)), size_(size) {}

    // The longest word the reader takes; a longer one fails the stream.
    static constexpr size_t WordMax = 1023;

    // Each read skips whitespace and takes one word. A read that fails (end of data, a word too
    // long, a number that does not parse) fails the stream: every later read fails too, until
    // Rewind.
    bool ReadWord(std::string *word);
    // A decimal integer in the 32-bit range.
    bool ReadInt(int32_t *value);
    // A finite double in decimal or exponent form.
    bool ReadDouble(double *value);
    // Reads words until one equals word exactly; false when the words run out first.
    bool FindWord(const char *word);
    // Reads the next word: true when it equals word.
    bool Expect(const char *word);
    // Goes back to the start and clears the failure (not the damage mark).
    void Rewind();
    // Marks the data as damaged (the first reason goes to the error log) and fails the stream.
    // Readers empty what they read from a damaged stream.
    void Damage(const char *why);
    bool Damaged() const { return damaged_; }
    bool Failed() const { return failed_; }
    // Bytes not yet read: an upper bound for how many more words can follow.
    size_t Remaining() const { return size_ - pos_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
    bool damaged_ = false;
};

class ge_WalkWriter {
public:
    ge_WalkWriter &Text(const char *text);
    ge_WalkWriter &Line(const char *text); // text and a line end
    ge_WalkWriter &Int(int32_t value);
    // Six significant digits in the general form (as printf "%g").
    ge_WalkWriter &Double(double value);
    ge_WalkWriter &EndLine() { return Text("\n"); }

    const std::string &Str() const { return text_; }

private:
    std::string text_;
};
