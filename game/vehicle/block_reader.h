#pragma once
// The reading scheme shared by the car's blocks (the vehicle and its parts) and the scene's
// Curve and Enviroment blocks: keywords are read one token at a time up to "}" or the end of the
// stream, "{" is skipped, a token that is no keyword is skipped, every token of the loop counts 4
// towards the loading progress, numbers that cannot be read leave their field as it was, and
// an error writes one line to the error log and ends the block with 0. Game thread only.

#include <cstddef>
#include <cstdint>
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
    // token was left to read.
    bool ReadFloat(float *out);
    bool ReadInt(int32_t *out);
    bool ReadFloats(float *out, int count);

    // The stream being read; null without a source.
    e3dTokenStream *Stream() const { return stream_; }

private:
    int32_t ReadInto(std::vector<char> &buffer);

    e3dTokenStream *stream_ = nullptr;
    e3dTokenStream *own_ = nullptr; // the stream over a text, owned
    std::vector<char> token_;
};

// Loading-progress units added per token a block reader's loop reads.
constexpr int32_t GE_BLOCK_TOKEN_PROGRESS = 4;
