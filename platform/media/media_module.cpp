// media.h's functions on the platform library's side: the media module bound at the first
// open, and every call passed through its table. Nothing here touches FFmpeg.

#include "platform/media/media_module.h"

#include "platform/media/media.h"
#include "platform/os/os.h"

#include <atomic>
#include <mutex>
#include <string>

namespace media {

namespace {

struct BindingT {
    std::mutex lock;
    std::atomic<const ModuleTable *> table{nullptr};
    bool tried = false;  // a bind was tried since the last Module_SetPath
    std::string failure; // why it did not bind
    std::string path;    // set by Module_SetPath; empty: the usual places
};
BindingT &Binding() {
    static BindingT &b = *new BindingT; // kept for exit handlers
    return b;
}

// The table of the module at path, or null with why set.
const ModuleTable *LoadTable(const std::string &path, std::string *why) {
    os::Library *lib = os::Library_Load(path.c_str());
    if (!lib) {
        *why = os::Library_Error();
        return nullptr;
    }
    auto entry = reinterpret_cast<ModuleEntryFn>(os::Library_Symbol(lib, ModuleEntry));
    const ModuleTable *table = entry ? entry() : nullptr;
    if (!table || table->version != ModuleVersion || table->size != sizeof(ModuleTable)) {
        *why = "it has no media table of this version";
        os::Library_Free(lib);
        return nullptr;
    }
    return table;
}

// The bound table, binding the module on first use; null with error set when it does not bind.
const ModuleTable *Bind(std::string *error) {
    BindingT &b = Binding();
    if (const ModuleTable *t = b.table.load(std::memory_order_acquire))
        return t;
    std::lock_guard<std::mutex> hold(b.lock);
    if (!b.tried) {
        b.tried = true;
        std::string why;
        const std::string first =
            b.path.empty() ? std::string(os::PlatformDirectory()) + "/" + ModuleFile : b.path;
        const ModuleTable *t = LoadTable(first, &why);
        // Then by bare name, on the library search path.
        std::string ignored;
        if (!t && b.path.empty())
            t = LoadTable(ModuleFile, &ignored);
        if (t)
            b.table.store(t, std::memory_order_release);
        else
            b.failure = "the media module " + first + " does not load: " + why;
    }
    const ModuleTable *t = b.table.load(std::memory_order_acquire);
    if (!t && error)
        *error = b.failure;
    return t;
}

// The table when bound, else null: every object came from a bound table.
const ModuleTable *Bound() { return Binding().table.load(std::memory_order_acquire); }

} // namespace

void Module_SetPath(const char *path) {
    BindingT &b = Binding();
    std::lock_guard<std::mutex> hold(b.lock);
    b.path = path ? path : "";
    b.tried = false;
    b.failure.clear();
    b.table.store(nullptr, std::memory_order_release);
}

// ---- films ----

Film *Film_Open(const char *path, std::string *error) {
    const ModuleTable *t = Bind(error);
    return t ? t->filmOpen(path, error) : nullptr;
}

void Film_Close(Film *film) {
    if (const ModuleTable *t = Bound())
        t->filmClose(film);
}

int Film_Width(const Film *film) {
    const ModuleTable *t = Bound();
    return t ? t->filmWidth(film) : 0;
}

int Film_Height(const Film *film) {
    const ModuleTable *t = Bound();
    return t ? t->filmHeight(film) : 0;
}

double Film_FrameRate(const Film *film) {
    const ModuleTable *t = Bound();
    return t ? t->filmFrameRate(film) : 0.0;
}

bool Film_HasSound(const Film *film) {
    const ModuleTable *t = Bound();
    return t && t->filmHasSound(film);
}

int Film_NextPicture(Film *film, uint8_t *dst, int width, int height, int pitch, PixelKind kind,
                     double *seconds) {
    const ModuleTable *t = Bound();
    return t ? t->filmNextPicture(film, dst, width, height, pitch, kind, seconds) : -1;
}

bool Film_Rewind(Film *film) {
    const ModuleTable *t = Bound();
    return t && t->filmRewind(film);
}

std::vector<int16_t> Film_TakeSound(Film *film) {
    const ModuleTable *t = Bound();
    return t ? t->filmTakeSound(film) : std::vector<int16_t>();
}

// ---- the AVI writer ----

// Plain arithmetic: a recorder sizes its frames before anything binds.
size_t Avi_DibSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > MaxFilmSide || height > MaxFilmSide)
        return 0;
    return size_t((24 * width + 31) / 32 * 4) * size_t(height);
}

AviWriter *AviWriter_Open(const char *path, int width, int height, int rate, std::string *error) {
    const ModuleTable *t = Bind(error);
    return t ? t->aviWriterOpen(path, width, height, rate, error) : nullptr;
}

bool AviWriter_Write(AviWriter *writer, const uint8_t *dib, size_t size) {
    const ModuleTable *t = Bound();
    return t && t->aviWriterWrite(writer, dib, size);
}

bool AviWriter_Close(AviWriter *writer) {
    const ModuleTable *t = Bound();
    return t && t->aviWriterClose(writer);
}

// ---- the encoder ----

Encoder *Encoder_Open(const char *path, const EncoderOptions &options, std::string *error) {
    const ModuleTable *t = Bind(error);
    return t ? t->encoderOpen(path, options, error) : nullptr;
}

bool Encoder_Write(Encoder *encoder, const uint32_t *pixels) {
    const ModuleTable *t = Bound();
    return t && t->encoderWrite(encoder, pixels);
}

bool Encoder_Close(Encoder *encoder) {
    const ModuleTable *t = Bound();
    return t && t->encoderClose(encoder);
}

} // namespace media
