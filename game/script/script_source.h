#pragma once
// What the script compiler reads its blocks through: tokens in the token reader's rules, the
// reader's numbers, the maximum token length, and the raw source operations used to keep a
// block's text. ge_ScriptTextSource reads a text in memory.

#include <cstdint>
#include <string>

// The token reader's number rules on a token already read: floats with the suffixes "%"
// x 0.01, "%%" x 0.001 and "c" x 1/255 (the suffix is cut off token); integers hexadecimal when
// the second character is "x" or "X", else unsigned decimal.
float ge_ScriptFloatToken(char *token);
int32_t ge_ScriptIntToken(const char *token);

class ge_ScriptSource {
public:
    virtual ~ge_ScriptSource() = default;
    // Token length + 1, or a negative code: -1 (line mode, the previous token ended its line),
    // -9 end of source, -7 token over the maximum length, other negatives for comment errors.
    virtual int32_t ReadToken(uint8_t lineMode, char *out) = 0;
    // False, output unchanged, when no token could be read. "0x" hexadecimal, else decimal.
    virtual bool ReadInt(int32_t *out, uint8_t lineMode) = 0;
    // False when no token could be read; suffixes "%" x 0.01, "%%" x 0.001, "c" x 1/255.
    virtual bool ReadFloat(float *out, uint8_t lineMode) = 0;
    virtual int32_t Tell() = 0;
    virtual void SeekAbsolute(int32_t position) = 0;
    // Copies count bytes from the position; false when fewer are left.
    virtual bool Read(void *out, int32_t count) = 0;
    virtual bool AtEnd() = 0;

    int32_t maxTokenLength = 1024; // negative means 1024
};

// A text in memory, read with the token reader's separators, quotes and comments.
class ge_ScriptTextSource : public ge_ScriptSource {
public:
    explicit ge_ScriptTextSource(std::string text) : text_(std::move(text)) {}
    int32_t ReadToken(uint8_t lineMode, char *out) override;
    bool ReadInt(int32_t *out, uint8_t lineMode) override;
    bool ReadFloat(float *out, uint8_t lineMode) override;
    int32_t Tell() override { return static_cast<int32_t>(pos_); }
    void SeekAbsolute(int32_t position) override;
    bool Read(void *out, int32_t count) override;
    bool AtEnd() override { return pos_ >= text_.size(); }

private:
    bool ReadNumberToken(uint8_t lineMode, char (&buf)[256]);
    std::string text_;
    size_t pos_ = 0;
    bool eolPending_ = false;
};
