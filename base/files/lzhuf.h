#pragma once
// The LZHUF coder (LZSS over a 4096-byte ring with an adaptive Huffman code), memory to
// memory. Its output is bit for bit that of the classic LZHUF coder with the same constants;
// the length travels beside the data (in the RFX1 header) instead of in front of it.
// The coder keeps its state per call, so any thread may code at any time.

#include <cstdint>

// Packs length bytes of data. Returns a new block holding the packed bytes, freed by the
// caller with free(), and stores its length in *packedSize; null for a null or empty input.
// When the output block cannot grow the process ends with exit code 1.
uint8_t *e3dLzhuf_Encode(const void *data, int32_t length, int32_t *packedSize);

// Unpacks unpackedSize bytes from packedSize bytes of packed data into dst, or into a new
// block (freed by the caller with free()) when dst is null. Bytes past packedSize are never
// read: missing bits read as 0. Returns dst (or the new block); null for a size of 0 or less,
// a failed allocation, or an unpacked size that no packed stream of packedSize bytes can
// hold (the data is damaged; dst is then untouched).
uint8_t *e3dLzhuf_Decode(const void *packed, int32_t packedSize, void *dst, int32_t unpackedSize);
// As e3dLzhuf_Decode, for data that must be whole: also null when the unpackedSize bytes need
// bits past packedSize, end inside a match, or leave more of the packed bytes than the zero
// bits that pad the last one (dst may then hold what was decoded). Damage inside the data can
// still decode to the same length: a reader that must know keeps its own check.
uint8_t *e3dLzhuf_DecodeWhole(const void *packed, int32_t packedSize, void *dst,
                              int32_t unpackedSize);

// The bytes that every decode of this copy of the coder has given so far, any thread: what the
// work of a reader is counted by.
int64_t e3dLzhuf_DecodedBytes();

// The largest number of bytes that packedSize packed bytes can unpack to.
int64_t e3dLzhuf_MaxUnpackedSize(int64_t packedSize);

// A second output appender of the coder's kind, which nothing in the coder uses: Append puts
// one byte at the end of block (null before the first byte) and returns the block, moved when
// it grew. The block grows by 10000 bytes whenever the appender's own count of bytes reaches a
// multiple of 10000; the caller frees it with free(). When the block cannot grow the process
// ends with exit code 1.
struct e3dLzhufAppender {
    int32_t count = 0; // bytes appended so far
    uint8_t *Append(uint8_t *block, uint8_t byte);
};
