// The pixmap pipeline: what a pixmap of a scene's back or front list does each time the scene
// draws them, an automatic copy or the words of its pipeline text.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/pixmap_layout.h"
#include "engine/core/object_list.h"
#include "engine/display/blit.h"
#include "engine/language/script_words.h"
#include "engine/render/font.h"
#include "engine/render/pixmap.h"

#include <cstring>
#include <string>

namespace {

using e3dScriptWords::Is;
using e3dScriptWords::Next;
using e3dScriptWords::Token;

// The render interface a pipeline word names: 0 main, 1 shadow, 2 extra; -1 another word.
int RiSlot(const char *word) {
    if (Is(word, "main_render"))
        return 0;
    if (Is(word, "shadow_render"))
        return 1;
    if (Is(word, "extra_render"))
        return 2;
    return -1;
}

// A miss is logged and comes back as null, so the caller skips that one copy and the pipeline goes
// on with its next word.
e3dPixmap *Named(e3dScene *scene, const char *name) {
    e3dPixmap *p = e3dPixmap_Find(scene, name);
    if (!p)
        osi_ErrorLog("Can't find %s pixmap", name);
    return p;
}

} // namespace

// The result is false only when the copy is tied to a render interface other than the scene's
// current one. A null c.ri matches every interface, and a missing link or an unknown kind does
// nothing but still gives true.
bool e3dPixmap::RunAutoCopy(e3dScene *scene) {
    const e3dPixmapAutoCopy &c = pipeline.copy;
    if (scene && c.ri && c.ri != scene->currentRI)
        return false;
    // The link is a bare pointer that can outlive its pixmap, so it is tested for liveness before
    // any use; a dead link counts as no link.
    e3dPixmap *link = c.link && e3dObject_IsLive(c.link) ? c.link : nullptr;
    const float sr[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    switch (c.kind) {
    case e3dAUTOCOPY_CLEAR:
        Clear(nullptr, 0.0f, 0.0f, 1.0f, 1.0f);
        break;
    case e3dAUTOCOPY_FROM_LINK:
        if (link)
            link->BlitPart(this, c.rect[0], c.rect[1], 1.0f, 1.0f);
        break;
    case e3dAUTOCOPY_TO_LINK:
        if (link)
            BlitPart(link, c.rect[0], c.rect[1], 1.0f, 1.0f);
        break;
    // The plain copies use only the first two values of rect as a position; the fit hands over the
    // whole rect together with the full 0 to 1 range in sr.
    case e3dAUTOCOPY_FIT_INTO_LINK:
        if (link)
            FitBlit(link, c.rect, sr);
        break;
    case e3dAUTOCOPY_CONVERT_TO_16:
        // Only a 4-byte source going into a 2-byte link is converted; any other pair of depths is
        // left alone.
        if (link && link->BytesPerPixel() == 2 && BytesPerPixel() == 4) {
            e3dBlitSurface s{}, d{};
            // Lock has to come before the size and pitch are read: a bound texture pixmap rewrites
            // width, height and pitch inside Lock, so values read earlier could describe memory
            // the texture no longer has.
            s.pixels = Lock(1, -1);
            s.width = std::int32_t(width), s.height = std::int32_t(height);
            s.pitch = std::int32_t(pitch), s.format = Format(), s.node = formatNode;
            d.pixels = link->Lock(0, -1);
            d.width = std::int32_t(link->width), d.height = std::int32_t(link->height);
            d.pitch = std::int32_t(link->pitch), d.format = link->Format();
            d.node = link->formatNode;
            if (s.pixels && d.pixels)
                e3dPixmap_Convert32To16(s, d);
            link->Unlock(0, -1);
            Unlock(1, -1);
        }
        break;
    default:
        break;
    }
    return true;
}

// Runs the words in order. False comes only from an exit_if word that applies; the closing brace,
// the end of the text or a missing argument ends the run with true. Unknown words are passed over.
bool e3dPixmap::RunText(e3dScene *scene) {
    e3dTokenStream s;
    char copy[E3D_PIPELINE_SIZE];
    std::memcpy(copy, pipeline.text, sizeof copy);
    copy[sizeof copy - 1] = '\0';
    s.OpenString(copy, -1);
    Token t(&s);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    while (Next(&s, t)) {
        // The word is copied because reading its arguments overwrites t, while w is still compared
        // after that.
        const std::string w = t.data();
        if (w == "}" && !(s.flags & E3D_STREAM_IN_QUOTES))
            break;
        if (w == ";")
            continue;
        if (Is(w.c_str(), "copyfrom") || Is(w.c_str(), "copyto")) {
            if (!Next(&s, t))
                break;
            const std::string other = t.data();
            float x = 0.0f, y = 0.0f;
            s.ReadFloat(&x);
            s.ReadFloat(&y);
            // The coordinates are read before the lookup, so an unknown pixmap still uses up its
            // arguments and the next word read is a command. For example, "copyfrom Back 0.5 0"
            // draws Back onto this pixmap at 0.5, 0, and "copyto" swaps the two.
            if (e3dPixmap *p = Named(scene, other.c_str())) {
                if (Is(w.c_str(), "copyfrom"))
                    p->BlitPart(this, x, y, 1.0f, 1.0f);
                else
                    BlitPart(p, x, y, 1.0f, 1.0f);
            }
        } else if (Is(w.c_str(), "fitfrom") || Is(w.c_str(), "fitto")) {
            if (!Next(&s, t))
                break;
            if (e3dPixmap *p = Named(scene, t.data())) {
                if (Is(w.c_str(), "fitfrom"))
                    p->FitBlit(this, whole, whole);
                else
                    FitBlit(p, whole, whole);
            }
        } else if (Is(w.c_str(), "clear")) {
            Clear(nullptr, 0.0f, 0.0f, 1.0f, 1.0f);
        } else if (Is(w.c_str(), "exit_if_ri_isnot") || Is(w.c_str(), "exit_if_ri_is")) {
            const bool isNot = Is(w.c_str(), "exit_if_ri_isnot");
            if (!Next(&s, t))
                break;
            const int slot = RiSlot(t.data());
            // A word that names no render interface gives -1, and the pipeline simply carries on.
            if (slot >= 0) {
                const bool current = scene->currentRI == scene->ri[slot];
                // With "exit_if_ri_isnot shadow_render" the slot is 1; while ri[0] is the current
                // interface, current is false and the run ends here.
                if (isNot ? !current : current)
                    return false;
            }
        } else if (Is(w.c_str(), "printxy") || Is(w.c_str(), "printfxy")) {
            e3dFont *font = nullptr;
            if (Is(w.c_str(), "printfxy")) {
                if (!Next(&s, t))
                    break;
                font = e3dFont_Find(t.data());
                if (!font)
                    osi_ErrorLog("pixmap: no font %s", t.data());
            } else {
                font = e3dFont_System();
            }
            float x = 0.0f, y = 0.0f;
            s.ReadFloat(&x);
            s.ReadFloat(&y);
            if (!Next(&s, t))
                break;
            // The text goes through "%s", so percent signs in it are printed and not taken as
            // formats.
            if (font)
                PrintfFont(font, x, y, "%s", t.data());
        } else if (Is(w.c_str(), "Off")) {
            // The rest of the text still runs; the flag is tested at the start of RunPipeline and
            // so counts from the next run. From then on this text is not reached, so an "On" in it
            // can't switch the pixmap back on.
            flags |= e3dPIXMAP_OFF;
        } else if (Is(w.c_str(), "On")) {
            flags &= ~std::uint32_t(e3dPIXMAP_OFF);
        } else if (Is(w.c_str(), "load")) {
            if (!Next(&s, t))
                break;
            Load(t.data(), -1);
        } else if (Is(w.c_str(), "save")) {
            if (!Next(&s, t))
                break;
            Save(t.data());
        }
    }
    return true;
}

// The order of the tests sets the priority: off beats everything, and an automatic copy hides any
// pipeline text. A pixmap with nothing to do gives true.
bool e3dPixmap::RunPipeline(e3dScene *scene) {
    if (flags & e3dPIXMAP_OFF)
        return false;
    if (flags & e3dPIXMAP_AUTOCOPY)
        return RunAutoCopy(scene);
    if (scene && pipeline.text[0])
        return RunText(scene);
    return true;
}
