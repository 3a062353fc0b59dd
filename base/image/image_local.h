#pragma once
// Shared by the image readers, writers and the conversion: size limits, a bounded byte cursor
// and the whole-file source the readers decode from.

#include "base/image/pixel_format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class e3dTokenStream;

namespace e3dImage {

// Larger images are refused before anything is allocated: no file of the system comes near,
// and a forged header must not ask for gigabytes.
constexpr int64_t kMaxSide = 65535;
constexpr int64_t kMaxPixels = int64_t(8192) * 8192;

// True when width x height pixels of bytesPerPixel bytes are within the limits; otherwise logs
// "<reader>: image size %d x %d refused." to the error log.
bool SizeAllowed(const char *reader, int64_t width, int64_t height, int64_t bytesPerPixel);

// malloc'd and zeroed width x height x bytesPerPixel bytes (already checked by SizeAllowed);
// logs "<reader>: cannot allocate %d x %d." and gives null when out of memory.
void *AllocPixels(const char *reader, int64_t width, int64_t height, int64_t bytesPerPixel);

// Same-size conversion into a tight dst of df, never through the fast path (writers use it so a
// selected fast format cannot change what they write). False on bad sizes (logged).
bool ConvertGeneral(const void *src, int32_t width, int32_t height, const e3dPixelFormat &sf,
                    int32_t srcPitch, void *dst, const e3dPixelFormat &df);

// Reads little-endian fields from a byte span; every read past the end fails and sets failed.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size), pos_(0) {}

    size_t Pos() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Left() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ >= size_; }
    bool Failed() const { return failed_; }
    const uint8_t *Here() const { return data_ + pos_; }

    bool Seek(size_t pos) {
        if (pos > size_)
            return Fail();
        pos_ = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (n > Left())
            return Fail();
        pos_ += n;
        return true;
    }
    bool Read(void *dst, size_t n) {
        if (n > Left())
            return Fail();
        memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // Past the end these give 0 and mark the reader failed.
    uint8_t U8() {
        if (pos_ >= size_) {
            Fail();
            return 0;
        }
        return data_[pos_++];
    }
    uint16_t U16() {
        uint16_t lo = U8();
        return uint16_t(lo | (uint16_t(U8()) << 8));
    }
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }

private:
    bool Fail() {
        failed_ = true;
        return false;
    }
    const uint8_t *data_;
    size_t size_;
    size_t pos_;
    bool failed_ = false;
};

inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The bytes of one file opened for reading through a token stream, so names resolve through
// the current pack and packed files arrive expanded. Closed on destruction.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes() { Close(); }

    // False when the file does not open; nothing is logged.
    bool Open(const char *name);
    void Close();
    const uint8_t *Data() const { return data_; }
    size_t Size() const { return size_; }
    // Hands the open stream to the caller (who closes and deletes it); null when none is open.
    e3dTokenStream *Release();

private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    e3dTokenStream *stream_ = nullptr;
};

// Runs read(data, size) over the bytes of the named file; 0 or null when it does not open.
template <typename Read>
auto OverFile(const char *name, Read read)
    -> decltype(read(static_cast<const uint8_t *>(nullptr), size_t(0))) {
    FileBytes file;
    if (!file.Open(name))
        return {};
    return read(file.Data(), file.Size());
}

} // namespace e3dImage
