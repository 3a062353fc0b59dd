#pragma once
// The engine settings file "vexalon.cfg": which engine library to load, the frame rate, the
// log switches and the scene text every game world receives when it is prepared.

#include <cstdint>

constexpr int GE_CFG_SCRIPT_SIZE = 1024;
constexpr int GE_CFG_RUNDLL_SIZE = 256;

struct ge_EngineCfg {
    char script[GE_CFG_SCRIPT_SIZE]; // scene-language text sent to every prepared world
    char rundll[GE_CFG_RUNDLL_SIZE]; // file name or path of the engine library
    int32_t logs;                    // the game's three logs at binding time
    int32_t extralogs;               // the engine's extra log lines
    float fps;                       // target frame rate at binding time

    // script " ", rundll "renkor3d.dll", logs and extralogs 0, fps 70.
    void SetDefaults();
    // Reads one settings file (or, when fromText is non-zero, the text name itself) and changes
    // only the fields it names. Unknown words and malformed values are logged and skipped; a
    // value too long for its field leaves the field unchanged. A file that does not open changes
    // nothing and logs nothing.
    void ge_ReadEngineCfg(const char *name, int32_t fromText = 0);
};

// The process-wide settings; set while binding, read-only afterwards. Null before binding.
extern ge_EngineCfg *ge_EngineSettings;
