// The font and text-context blocks of the scene language, after their names.

#include "base/core/omm.h"
#include "base/text/token_stream.h"
#include "engine/abi/scene_layout.h"
#include "engine/language/script_words.h"
#include "engine/render/font.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using e3dScriptWords::Is;
using e3dScriptWords::Next;
using e3dScriptWords::NextKey;
using e3dScriptWords::ReadColour;
using e3dScriptWords::Token;

} // namespace

// Each key writes its own field at once, so a repeated key keeps its last value and a field not
// named keeps what it held before. e3dFont::ReadScript calls this for its "DefaultContext" block.
// A null stream changes nothing and still returns 1.
std::int32_t e3dFontContext::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (!stream)
        return 1;
    // The override flag replaces the whole flags word, dropping wrap, limits and alignment set
    // earlier; without it the keys below add to the flags already there.
    if (scene && (scene->flags & e3dSCENE_OVERRIDE))
        flags = e3dFONT_VARIABLE_SPACING;
    Token t(stream);
    std::string w;
    while (NextKey(stream, t, w)) {
        const char *k = w.c_str();
        if (Is(k, "wrap")) {
            flags |= e3dFONT_WRAP;
        } else if (Is(k, "variable_spacing")) {
            flags |= e3dFONT_VARIABLE_SPACING;
        } else if (Is(k, "InterCharMult")) {
            stream->ReadFloat(&interCharMult);
        } else if (Is(k, "InterSpaceMult")) {
            stream->ReadFloat(&interSpaceMult);
        } else if (Is(k, "InterLineMult")) {
            stream->ReadFloat(&interLineMult);
        } else if (Is(k, "align")) {
            if (Next(stream, t)) {
                // The index in this list is the stored alignment, shifted up by 4, so the order
                // must not change: "left" is 2 and becomes 0x20. The old value is cleared first,
                // or center (0x10) followed by left would give 0x30, which is right. An unknown
                // word keeps the alignment.
                const char *names[] = {"none", "center", "left", "right"};
                for (std::uint32_t i = 0; i < 4; ++i)
                    if (Is(t.data(), names[i]))
                        flags = (flags & ~std::uint32_t(e3dFONT_ALIGN_MASK)) | (i << 4);
            }
        } else if (Is(k, "scaling")) {
            stream->ReadFloat(&scaleX);
            stream->ReadFloat(&scaleY);
        } else if (Is(k, "position")) {
            stream->ReadFloat(&penX);
            stream->ReadFloat(&penY);
            startX = penX, startY = penY;
        } else if (Is(k, "limits")) {
            stream->ReadFloatArray(limits, 4);
            flags |= e3dFONT_LIMITS;
        } else if (Is(k, "SpacesPerTab")) {
            stream->ReadIntClamped(&spacesPerTab, 0, 64);
        } else if (Is(k, "font")) {
            // A name not in the global font list keeps the font set before.
            if (Next(stream, t))
                if (e3dFont *f = e3dFont_Find(t.data()))
                    font = f;
        } else if (Is(k, "color")) {
            ReadColour(stream, color);
        } else if (Is(k, "master_color")) {
            ReadColour(stream, masterColor);
        } else if (Is(k, "userdata:")) {
            ReadUserData(stream, t, &userData);
        }
    }
    return 1;
}

// Colours and pipeline text are gathered in locals and reach the glyph pixmap only after the loop,
// so "color" may stand before the "load" that first makes the pixmap.
std::int32_t e3dFont::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (!stream)
        return 1;
    omm_SetTag("pixmap: Font ReadScript");
    float fill[4] = {1.0f, 1.0f, 1.0f, 1.0f}, master[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    char program[E3D_PIPELINE_SIZE] = {};
    // Starting from the pixmap's present values makes the write-back at the end harmless for keys
    // the block leaves out.
    if (glyphs) {
        std::memcpy(fill, glyphs->fillColor, sizeof fill);
        std::memcpy(master, glyphs->masterColor, sizeof master);
        std::memcpy(program, glyphs->pipeline.text, sizeof program);
    }
    Token t(stream);
    std::string w;
    while (NextKey(stream, t, w)) {
        const char *k = w.c_str();
        if (Is(k, "load")) {
            if (Next(stream, t))
                Load(t.data());
        } else if (Is(k, "DefaultContext")) {
            defaultContext.ReadScript(scene, stream);
        } else if (Is(k, "save")) {
            // The file name is only consumed, so that it is not taken for the next key.
            Next(stream, t);
        } else if (Is(k, "color")) {
            ReadColour(stream, fill);
        } else if (Is(k, "master_color")) {
            ReadColour(stream, master);
        } else if (Is(k, "userdata:")) {
            ReadUserData(stream, t, &userData);
        } else if (Is(k, "pipeline:")) {
            std::string text;
            // Tokens are joined with single spaces up to an unquoted "}"; a quoted one is part of
            // the text. A token that would not fit is left out.
            while (Next(stream, t) &&
                   !(std::strcmp(t.data(), "}") == 0 && !(stream->flags & E3D_STREAM_IN_QUOTES)))
                if (text.size() + std::strlen(t.data()) + 4 < sizeof program)
                    text += (text.empty() ? "" : " ") + std::string(t.data());
            // The 4 bytes kept free above cover the joining space, the " }" added here and the
            // terminating zero.
            std::snprintf(program, sizeof program, "%s }", text.c_str());
        } else {
            // Any other word goes to ReadCopyMode, which needs a pixmap to store the mode in.
            if (!glyphs)
                glyphs = new e3dPixmap();
            glyphs->ReadCopyMode(scene, stream, k);
        }
    }
    if (glyphs) {
        std::memcpy(glyphs->fillColor, fill, sizeof fill);
        std::memcpy(glyphs->masterColor, master, sizeof master);
        std::memcpy(glyphs->pipeline.text, program, sizeof program);
    }
    omm_SetTag(nullptr);
    return 1;
}
