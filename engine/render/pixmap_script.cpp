// The pixmap block of the scene language (the pipeline it fills runs in pixmap_pipeline.cpp),
// the block readers and the scene hooks of pixmaps and fonts.

#include "engine/render/pixmap_script.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/display/pixmap_format.h"
#include "engine/language/parser.h"
#include "engine/language/script_words.h"
#include "engine/render/font.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

using e3dScriptWords::Is;
using e3dScriptWords::Next;
using e3dScriptWords::NextKey;
using e3dScriptWords::ReadColour;
using e3dScriptWords::Token;

// Appends a word to the pipeline text, quoted when it holds a blank; false when it does not
// fit with the closing " }".
bool AppendWord(std::string &text, const char *word) {
    std::string w = word;
    // An empty word is quoted as well, since without the quotes it would vanish from the text and
    // shift the arguments after it.
    if (w.find_first_of(" \t\n\r") != std::string::npos || w.empty())
        w = "\"" + w + "\"";
    // The count includes the blank between words, and the check below keeps two more characters
    // for " }" and one for the terminator. With 10 characters held and the word clear, need is 1 +
    // 5 = 6, and 10 + 6 + 2 = 18 must stay below E3D_PIPELINE_SIZE.
    const std::size_t need = (text.empty() ? 0 : 1) + w.size();
    if (text.size() + need + 2 >= std::size_t(E3D_PIPELINE_SIZE))
        return false;
    if (!text.empty())
        text += ' ';
    text += w;
    return true;
}

// Reads "pipeline:" words up to "}" into the pixmap's text (" }" appended); words that do not
// fit are dropped with a log line.
void ReadPipelineText(e3dTokenStream *s, char (&out)[E3D_PIPELINE_SIZE], const char *owner) {
    Token t(s);
    std::string text;
    bool cut = false;
    while (Next(s, t)) {
        if (!std::strcmp(t.data(), "}") && !(s->flags & E3D_STREAM_IN_QUOTES))
            break;
        // After the first word that does not fit, no later word is tried, even a short one, so the
        // kept text is an unbroken start of the pipeline. The loop still reads on to the brace,
        // which leaves the stream behind the block, and the log line appears once.
        if (!cut && !AppendWord(text, t.data())) {
            cut = true;
            osi_ErrorLog("pixmap: pipeline of %s too long, cut", owner);
        }
    }
    text += " }";
    // AppendWord kept room for the brace, so this copy does not cut it off.
    std::snprintf(out, sizeof out, "%s", text.c_str());
}

} // namespace

// ---- the pixmap block ----

std::int32_t e3dPixmap::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (!stream)
        return 1;
    Token t(stream);
    // The format that "load" and "empty" work with. It starts as the default and is replaced by
    // "target", so a target has to stand before those keys to affect them. The palette pointer is
    // dropped so that the copy does not refer to another format's palette.
    e3dPixelFormat current = e3dPixmap_DefaultFormat();
    current.palette = nullptr;
    std::string w;
    while (NextKey(stream, t, w)) {
        const char *k = w.c_str();
        if (Is(k, "width") || Is(k, "height")) {
            std::int32_t n = 0;
            // The number is read even for a created pixmap, so that it is not taken for the next
            // key.
            stream->ReadIntClamped(&n, 0, 16384);
            // The size of a created pixmap is that of its pixels.
            if (!(flags & e3dPIXMAP_CREATED))
                (Is(k, "width") ? width : height) = std::uint32_t(n);
        } else if (Is(k, "load")) {
            if (Next(stream, t)) {
                // A pixmap without pixels or a format gets its format node before Load runs; one
                // that has a node keeps it.
                if (!(flags & e3dPIXMAP_CREATED) && !formatNode)
                    formatNode = e3dPixmapFormatList_Find(current, blitters);
                Load(t.data(), -1);
            }
        } else if (Is(k, "empty") || Is(k, "initialize")) {
            // Keys act as they are read, so sizes must stand before this one. Only a size still at
            // zero becomes 128: a width of 64 with no height gives 64 by 128. On a created pixmap
            // the key has no effect.
            if (!(flags & e3dPIXMAP_CREATED)) {
                if (width == 0)
                    width = 128;
                if (height == 0)
                    height = 128;
                // A copy is passed so that the colour argument does not point into the pixmap
                // being created.
                const float colour[4] = {fillColor[0], fillColor[1], fillColor[2], fillColor[3]};
                Create(&current, 0, 0, 0, colour, nullptr, Kind(), std::int32_t(frames), 0);
            }
        } else if (Is(k, "save")) {
            if (Next(stream, t))
                Save(t.data());
        } else if (Is(k, "color")) {
            ReadColour(stream, fillColor);
        } else if (Is(k, "master_color")) {
            ReadColour(stream, masterColor);
        } else if (Is(k, "userdata:")) {
            ReadUserData(stream, t, &userData);
        } else if (Is(k, "pipeline:")) {
            // RunPipeline tests the automatic copy before the text, so with this flag left set the
            // new text would not run.
            flags &= ~std::uint32_t(e3dPIXMAP_AUTOCOPY);
            ReadPipelineText(stream, pipeline.text, name);
        } else if (Is(k, "target")) {
            if (Next(stream, t)) {
                // An unknown name clears any earlier target, and later "fwidth" and "fheight" keys
                // then change nothing.
                target = e3dPixmap_Find(scene, t.data());
                if (target && target->Format()) {
                    current = *target->Format();
                    current.palette = nullptr;
                }
            }
        } else if (Is(k, "fwidth") || Is(k, "fheight")) {
            float f = 0.0f;
            stream->ReadFloat(&f);
            // The size is a fraction of the target's, rounded down to a multiple of 4: a target
            // width of 650 with 0.5 gives 325, then 324. A result of zero or less, or of 16384 or
            // more, is stored as 0, which a later "empty" turns into 128.
            if (target && !(flags & e3dPIXMAP_CREATED)) {
                const bool w0 = Is(k, "fwidth");
                const float size = float(w0 ? target->width : target->height) * f;
                const float r = e3dRoundDown(size, 4.0f);
                (w0 ? width : height) = r > 0.0f && r < 16384.0f ? std::uint32_t(r) : 0u;
            }
        } else if (Is(k, "Off")) {
            flags |= e3dPIXMAP_OFF;
        } else if (Is(k, "On")) {
            flags &= ~std::uint32_t(e3dPIXMAP_OFF);
        } else if (Is(k, "SubPixmaps")) {
            std::int32_t n = 1;
            stream->ReadIntClamped(&n, 1, 4096);
            // The count is handed to Create, so it may change only while there are no pixels yet.
            if (!(flags & e3dPIXMAP_CREATED))
                frames = std::uint32_t(n);
        } else if (Is(k, "FontContext")) {
            SetFont(nullptr);
            // The nested block must be consumed either way; if it were left in the stream, its
            // words would be read as keys of the pixmap.
            if (fontContext)
                fontContext->ReadScript(scene, stream);
            else
                e3dSceneLanguage_SkipBlock(stream);
        } else {
            // Any key not matched above is offered to ReadCopyMode along with the stream.
            ReadCopyMode(scene, stream, k);
        }
    }
    return 1;
}

// ---- block readers and hooks ----

std::int32_t e3dPixmap_BlockReader(e3dParseContext *context, const char *word,
                                   const char *blockName) {
    if (!context || !context->scene || !context->stream)
        return 0;
    e3dScene *scene = context->scene;
    // The main interface is preferred and the current one is only a fallback, so a scene's pixmaps
    // gather in one list whichever interface is current during parsing.
    RI *ri = scene->ri[0] ? scene->ri[0] : scene->currentRI;
    if (!ri) {
        osi_ErrorLog("pixmap: scene %s has no render interface", scene->name);
        return 0;
    }
    std::int32_t pixmapKind = 0;
    std::string pixmapName = blockName ? blockName : "";
    if (Is(word, "Texmap")) {
        pixmapKind = 2;
    } else if (Is(word, "Screenmap")) {
        pixmapKind = 1;
    } else if (Is(word, "TextureMap")) {
        // "material.Texture": the material's texture makes the pixmap; without one the block
        // is skipped.
        const std::size_t dot = pixmapName.find('.');
        // "Wall.Texture" splits into the material Wall and the part Texture. A name without a dot
        // leaves the part empty, which matches nothing below, so the block is skipped.
        const std::string part = dot == std::string::npos ? "" : pixmapName.substr(dot + 1);
        char material[E3D_NAME_SIZE];
        std::snprintf(material, sizeof material, "%s",
                      scene->PrefixedName(pixmapName.substr(0, dot).c_str()));
        e3dMaterial *m = nullptr;
        if (e3dNamedObject *node = e3dObjectList_Find(&ri->materials, material))
            if (e3dName_Compare(node->name, material) == 0)
                m = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node));
        e3dPixmap *p = nullptr;
        if (m && m->texture && Is(part.c_str(), "Texture"))
            p = e3dPixmap_FromObject(m->texture->GetPixmap(scene, material, 1));
        if (!p) {
            osi_WarningLog("pixmap: TextureMap %s: no texture, block skipped", pixmapName.c_str());
            e3dSceneLanguage_SkipBlock(context->stream);
            return 1;
        }
        // The flag marks a pixmap as held by the interface's list, and DestroyPixmap then leaves
        // the freeing to that list. Testing it first keeps a second block for the same texture
        // from appending the pixmap again.
        if (!(p->flags & e3dPIXMAP_SCENE_TEXTURE)) {
            p->flags |= e3dPIXMAP_SCENE_TEXTURE;
            e3dObjectList_Append(&ri->pixmaps, p);
        }
        return p->ReadScript(scene, context->stream);
    }
    char full[E3D_NAME_SIZE];
    std::snprintf(full, sizeof full, "%s", scene->PrefixedName(pixmapName.c_str()));
    e3dPixmap *pixmap = nullptr;
    // A block that names a pixmap already in the list goes on filling that one, so repeated blocks
    // add up instead of making duplicates.
    if (e3dNamedObject *node = e3dObjectList_Find(&ri->pixmaps, full))
        if (e3dName_Compare(node->name, full) == 0)
            pixmap = e3dPixmap_FromObject(e3dObject_FromHeader(node));
    if (!pixmap) {
        // NewPixmap may return null or an object that is not a pixmap. Such an object is deleted
        // here, and e3dPixmap_New makes the pixmap directly.
        e3dObject *made = ri->NewPixmap(pixmapKind);
        pixmap = made ? e3dPixmap_FromObject(made) : nullptr;
        if (!pixmap) {
            delete made;
            pixmap = e3dPixmap_New(ri, pixmapKind);
        }
        // Naming, tagging and linking come before ReadScript, so the block's own log lines can
        // show the name and a lookup in this list can already find the pixmap.
        e3dName_Set(pixmap->name, full);
        pixmap->kind = e3dTAG_TEXTURE;
        pixmap->flags |= e3dPIXMAP_SCENE_TEXTURE;
        e3dObjectList_Append(&ri->pixmaps, pixmap);
        // A screen pixmap is created before its block is read. The zero sizes do not matter to
        // e3dDisplayPixmap, whose Create takes them from the display.
        if (pixmapKind == 1)
            pixmap->Create(nullptr, 0, 0, 0, nullptr, nullptr, 1, 1, 0);
    }
    return pixmap->ReadScript(scene, context->stream);
}

std::int32_t e3dFont_BlockReader(e3dParseContext *context, const char *, const char *fontName) {
    if (!context || !context->stream)
        return 0;
    omm_SetTag("scene:Font Creation");
    char cut[E3D_NAME_SIZE];
    // The name is cut to the name size before the lookup, so the search and a font made below use
    // the same string. A null name becomes an empty one.
    std::snprintf(cut, sizeof cut, "%s", fontName ? fontName : "");
    e3dFont *font = nullptr;
    if (e3dNamedObject *node = e3dFindFont(cut))
        if (e3dName_Compare(node->name, cut) == 0)
            font = node->kind == E3D_FONT_KIND ? static_cast<e3dFont *>(node) : nullptr;
    if (!font) {
        font = new (std::nothrow) e3dFont(cut);
        if (!font) {
            // The memory tag is set back on this early way out too, so later allocations are not
            // counted under font creation.
            omm_SetTag(nullptr);
            return 0;
        }
        e3dAddFont(font);
    }
    omm_SetTag(nullptr);
    return font->ReadScript(context->scene, context->stream);
}

namespace {

void AddScenePixmap(e3dScene *scene, const char *pixmapName, bool front) {
    e3dPixmap *p = e3dPixmap_Find(scene, pixmapName);
    if (!p) {
        osi_ErrorLog("Can't find %s pixmap", pixmapName);
        return;
    }
    e3dList &list = front ? scene->frontPixmaps : scene->backPixmaps;
    // A pixmap is listed once at most in each of the two lists, and a repeated request keeps its
    // first place. The stored value is the address of the e3dObject base, so the comparison needs
    // the same cast: the base may lie at a different address than the e3dPixmap.
    for (e3dListNode *n = list.head; n; n = n->next)
        if (n->value == reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(p)))
            return;
    list.Append(list.NewNode(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(p)), 0),
                reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(p)));
}

} // namespace

// Has to run before a scene with these blocks is parsed. The four pixmap words share one reader,
// which tells them apart by the word it is given.
void e3dPixmap_Start() {
    for (const char *w : {"Pixmap", "Texmap", "Screenmap", "TextureMap"})
        e3dSceneLanguage_SetReader(w, e3dPixmap_BlockReader);
    e3dSceneLanguage_SetReader("font", e3dFont_BlockReader);
    e3dPixmap_InstallTextureHooks();
    e3dParserHooks.addScenePixmap = AddScenePixmap;
}
