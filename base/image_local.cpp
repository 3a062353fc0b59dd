/*
 * Supplies the image readers with a size limit check, zeroed pixel blocks and the mapped bytes of
 * a file.
 */
#include "base/image_local.h"

#include "base/osi_log.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <new>

namespace e3dImage {

bool SizeAllowed(const char *reader, int64_t width, int64_t height, int64_t bytesPerPixel) {
    // Both sides are bounded before they are multiplied, and the arithmetic is 64-bit, so the
    // product is formed from checked sides only.
    if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
        width * height <= kMaxPixels && bytesPerPixel > 0 && bytesPerPixel <= 16)
        return true;
    osi_ErrorLog("%s: image size %lld x %lld refused.", reader, (long long)width,
                 (long long)height);
    return false;
}

// Does no size check of its own, so call SizeAllowed first. The block is released with free.
void *AllocPixels(const char *reader, int64_t width, int64_t height, int64_t bytesPerPixel) {
    void *p = calloc(size_t(width * height), size_t(bytesPerPixel));
    if (!p)
        osi_ErrorLog("%s: cannot allocate %lld x %lld.", reader, (long long)width,
                     (long long)height);
    return p;
}

// Lets go of a file already open, even if the new one then fails. A mapping without data counts as
// a failure.
bool FileBytes::Open(const char *name) {
    Close();
    if (!name)
        return false;
    os::MappedFile *file = new (std::nothrow) os::MappedFile;
    if (!file)
        return false;
    if (!os::MappedFile_Open(name, file) || !file->data) {
        os::MappedFile_Close(file);
        delete file;
        return false;
    }
    data_ = file->data;
    size_ = file->size;
    handle_ = file;
    return true;
}

void FileBytes::Close() {
    // A second call finds no handle and frees nothing.
    if (handle_) {
        os::MappedFile *file = static_cast<os::MappedFile *>(handle_);
        os::MappedFile_Close(file);
        delete file;
    }
    handle_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

} // namespace e3dImage
