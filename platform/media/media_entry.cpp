// The media module's one export: the table of its functions.

#include "platform/media/media_local.h"
#include "platform/media/media_module.h"

// Fills one static table with the ffmpeg functions and returns its address; LoadTable checks the
// leading version and size. Entries go by position, so their order must follow ModuleTable's
// fields.
extern "C" MEDIA_API const media::ModuleTable *media_GetModule() {
    using namespace media::ffmpeg;
    static const media::ModuleTable table = {
        media::ModuleVersion, sizeof(media::ModuleTable),
        &Film_Open,           &Film_Close,
        &Film_Width,          &Film_Height,
        &Film_FrameRate,      &Film_HasSound,
        &Film_NextPicture,    &Film_Rewind,
        &Film_TakeSound,      &AviWriter_Open,
        &AviWriter_Write,     &AviWriter_Close,
        &Encoder_Open,        &Encoder_Write,
        &Encoder_Close,
    };
    return &table;
}
