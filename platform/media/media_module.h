#pragma once
// The media module: the FFmpeg side of the media layer, a shared library of its own
// ("libplatform_media.so", beside the platform library) bound at the first film, recording or
// encoding, so a process that makes none maps none of FFmpeg. The module hands out one table
// of the layer's functions; media.h's functions call through it.

#include "platform/media/media.h"

#include <cstdint>

namespace media {

// The module's file name, looked for in the platform library's folder, then on the library
// search path.
constexpr const char *ModuleFile = "libplatform_media.so";
// The one name the module exports: extern "C" const ModuleTable *media_GetModule().
constexpr const char *ModuleEntry = "media_GetModule";
// Raised whenever the table changes; a module of another version is not used.
constexpr uint32_t ModuleVersion = 1;

// Every function of media.h that needs FFmpeg, as media.h declares it.
struct ModuleTable {
    uint32_t version; // ModuleVersion
    uint32_t size;    // sizeof(ModuleTable)
    decltype(&Film_Open) filmOpen;
    decltype(&Film_Close) filmClose;
    decltype(&Film_Width) filmWidth;
    decltype(&Film_Height) filmHeight;
    decltype(&Film_FrameRate) filmFrameRate;
    decltype(&Film_HasSound) filmHasSound;
    decltype(&Film_NextPicture) filmNextPicture;
    decltype(&Film_Rewind) filmRewind;
    decltype(&Film_TakeSound) filmTakeSound;
    decltype(&AviWriter_Open) aviWriterOpen;
    decltype(&AviWriter_Write) aviWriterWrite;
    decltype(&AviWriter_Close) aviWriterClose;
    decltype(&Encoder_Open) encoderOpen;
    decltype(&Encoder_Write) encoderWrite;
    decltype(&Encoder_Close) encoderClose;
};

using ModuleEntryFn = const ModuleTable *(*)();

} // namespace media
