#pragma once
// The reading scheme shared by the car's blocks (the vehicle and its parts) and the scene's
// Curve and Enviroment blocks: keywords are read one token at a time up to "}" or the end of the
// stream, "{" is skipped, a token that is no keyword is skipped, every token of the loop counts 4
// towards the loading progress, numbers that cannot be read leave their field as it was, and
// an error writes one line to the error log and ends the block with 0. Game thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class e3dTokenStream;

// Where a block is read from: the caller's open stream, read on from where it stands, or a
// zero-terminated text in memory that the reader opens a stream of its own over.
struct ge_BlockSource {
    e3dTokenStream *stream = nullptr;
    const char *text = nullptr;

    static ge_BlockSource Stream(e3dTokenStream &s) { return {&s, nullptr}; }
    static ge_BlockSource Text(const char *t) { return {nullptr, t}; }
};

class ge_BlockReader {
public:
    explicit ge_BlockReader(const ge_BlockSource &source);
    // Closes the stream it opened over a text.
    ~ge_BlockReader();
    ge_BlockReader(const ge_BlockReader &) = delete;
    ge_BlockReader &operator=(const ge_BlockReader &) = delete;

    // The next keyword token into Token(): false at the end of the stream (or with no source)
    // and at "}".
    bool Next();
    // True when the token equals the keyword without regard to case.
    bool Is(const char *keyword) const;
    const char *Token() const { return token_.data(); }

    // One word operand, cut to fit size bytes with its terminating zero. False when no token can
    // be read: the line "Errore nel parsing %d" (the reader's result) goes to the error log.
    bool ReadWord(char *out, size_t size);
    // Number operands; a value that cannot be read keeps what its field held. False when no
    // token was left to read. A number that is not finite or lies beyond
    // GE_BLOCK_NUMBER_LIMIT either way keeps the field too and is noted against its keyword:
    // such a value would take the dynamics world apart. So is a token too long to be read as
    // a number (over e3dTokenStream::NUMBER_CHARS characters), whose rest the block would
    // read as keywords.
    bool ReadFloat(float *out);
    bool ReadInt(int32_t *out);
    bool ReadFloats(float *out, int count);
    // The same within [min, max]: a number outside is refused as above.
    bool ReadFloat(float *out, float min, float max);
    bool ReadFloats(float *out, int count, float min, float max);

    // When a number was refused, one line naming the block, the part and the keyword goes to
    // the error log ("Vehicle Car01: Wing Rear Width: 1e+30 is out of range", "... Width: is
    // a number too long to read (over 255 characters)"; part and partName may be null) and
    // true comes back, for the block to fail. False when every number was usable.
    bool RefusedNumber(const char *kind, const char *name, const char *part = nullptr,
                       const char *partName = nullptr) const;

    // The stream being read; null without a source.
    e3dTokenStream *Stream() const { return stream_; }

private:
    int32_t ReadInto(std::vector<char> &buffer);
    // The next token of a text stream as a number's: 1 with it in number, 0 when it is too
    // long to be one (refused), -1 when none was left.
    int32_t ReadNumber(std::vector<char> &number);
    // Notes the first refused number against the current keyword, with what was wrong with
    // it ("1e+30 is out of range").
    void Refuse(const char *what);

    e3dTokenStream *stream_ = nullptr;
    e3dTokenStream *own_ = nullptr; // the stream over a text, owned
    std::vector<char> token_;
    std::vector<char> refusedKey_; // the keyword of the first refused number; empty when none
    std::string refusedWhat_;      // what was wrong with it
};

// The largest magnitude a block's number may have: beyond the largest the sample's cars use
// (stiffness 140000 N/m) with room to spare, and far below where forces overflow.
constexpr double GE_BLOCK_NUMBER_LIMIT = 1.0e7;

// Loading-progress units added per token a block reader's loop reads.
constexpr int32_t GE_BLOCK_TOKEN_PROGRESS = 4;
