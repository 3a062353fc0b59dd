/*
 * Enforces the limits on image memory and holds an open file's bytes for the readers. FileBytes
 * owns the stream and only borrows its data pointer, which lasts until Close or destruction; after
 * Release, the bytes live as long as the caller keeps the stream.
 */
#include "base/image/image_local.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"

#include <cstdlib>
#include <new>

namespace e3dImage {

bool SizeAllowed(const char *reader, int64_t width, int64_t height, int64_t bytesPerPixel) {
    // 8192 x 8192 is exactly the pixel limit and passes, while 16384 x 4097 is refused although
    // each side alone is allowed.
    if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
        width * height <= kMaxPixels && bytesPerPixel > 0 && bytesPerPixel <= 16)
        return true;
    osi_ErrorLog("%s: image size %lld x %lld refused.", reader, (long long)width,
                 (long long)height);
    return false;
}

void *AllocPixels(const char *reader, int64_t width, int64_t height, int64_t bytesPerPixel) {
    void *p = calloc(size_t(width * height), size_t(bytesPerPixel));
    if (!p)
        osi_ErrorLog("%s: cannot allocate %lld x %lld.", reader, (long long)width,
                     (long long)height);
    return p;
}

bool FileBytes::Open(const char *name) {
    // Closing first lets one object be reused and leaves it empty when the open fails.
    Close();
    if (!name)
        return false;
    e3dTokenStream *stream = new (std::nothrow) e3dTokenStream;
    if (!stream)
        return false;
    if (!stream->OpenRead(name) || !stream->DataPointer() || stream->Size() <= 0) {
        delete stream;
        return false;
    }
    data_ = stream->DataPointer();
    size_ = size_t(stream->Size());
    stream_ = stream;
    return true;
}

void FileBytes::Close() {
    delete stream_; // closes the file
    stream_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

e3dTokenStream *FileBytes::Release() {
    e3dTokenStream *s = stream_;
    stream_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    return s;
}

} // namespace e3dImage
