#pragma once
// The coder's output side, shared by base/files/lzhuf.cpp and its tests: the growing output block,
// the second appender of the same kind, and the MSB-first bit writer over either.

#include "base/files/lzhuf.h"

#include <cstdint>

// Output blocks grow by this many bytes.
constexpr int32_t E3D_LZHUF_OUTPUT_STEP = 10000;

// Enlarges block (null at the first byte) to count + E3D_LZHUF_OUTPUT_STEP bytes, keeping its
// first count bytes. Ends the process with exit code 1 when it cannot grow.
uint8_t *e3dLzhuf_GrowBlock(uint8_t *block, int32_t count);

// The encoder's output block: it grows whenever its count reaches its capacity.
struct e3dLzhufBlock {
    uint8_t *out = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void PutByte(uint8_t b) {
        if (count == capacity) {
            out = e3dLzhuf_GrowBlock(out, count);
            capacity = count + E3D_LZHUF_OUTPUT_STEP;
        }
        out[count++] = b;
    }
};

// The second appender as a byte sink of the bit writer.
struct e3dLzhufAppenderSink {
    e3dLzhufAppender appender;
    uint8_t *out = nullptr;

    void PutByte(uint8_t b) { out = appender.Append(out, b); }
};

// MSB-first bit writer over a byte sink (one with PutByte).
template <class Sink> struct e3dLzhufBitWriter : Sink {
    uint32_t bits = 0; // pending bits, left-aligned at bit 31
    int pending = 0;

    // Writes the top len bits (len <= 24) of code, which is left-aligned at bit 31.
    void Put(int len, uint32_t code) {
        bits |= code >> pending;
        pending += len;
        while (pending >= 8) {
            this->PutByte((uint8_t)(bits >> 24));
            bits <<= 8;
            pending -= 8;
        }
    }
    // Writes the last partial byte, padded with zero bits.
    void Flush() {
        if (pending > 0)
            this->PutByte((uint8_t)(bits >> 24));
        bits = 0;
        pending = 0;
    }
};
