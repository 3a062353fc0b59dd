// The dispatcher's pixmap and text operations.

#include "engine/dispatch/pixmap_ops.h"

#include "engine/abi/ops.h"
#include "engine/core/scene_list.h"
#include "engine/render/font.h"
#include "engine/render/pixmap.h"

e3dWord e3dPixmap_Operation(std::int32_t op, const e3dWord *a) {
    // The address in a1 is looked up before the switch, so each case sees either a known pixmap or
    // null. The string in a3 gets a null test and nothing more.
    e3dPixmap *p = e3dPixmap_Known(e3dWord_Ptr<void>(a[1]));
    const char *text = e3dWord_Ptr<const char>(a[3]);
    switch (op) {
    case e3dDO_DRAW_TEXT: {
        e3dFont *font = e3dFont_Known(e3dWord_Ptr<void>(a[4]));
        if (!p || !font)
            return 1;
        // The text state is set before fontContext is read, and without a context or a string the
        // draw is skipped. The result is 1 either way.
        p->SetTextState(font, e3dWord_Float(a[5]), e3dWord_Float(a[6]), -1.0f, -1.0f, nullptr, -1,
                        -1);
        if (p->fontContext && text)
            font->DrawText(p->fontContext, text, e3dWord_Float(a[7]) > 0.0f);
        return 1;
    }
    case e3dDO_SET_TEXT_FONT:
        if (p)
            p->SetTextState(e3dFont_Known(e3dWord_Ptr<void>(a[4])), 0.0f, 0.0f, -1.0f, -1.0f,
                            nullptr, -1, -1);
        return 1;
    case e3dDO_SAVE_IMAGE:
        // Saving and loading report their outcome: 1 needs a known pixmap, a string and a
        // successful call. The drawing cases answer 1 even when they did nothing.
        return p && text && p->Save(text) ? 1 : 0;
    case e3dDO_LOAD_IMAGE:
        return p && text && p->Load(text, -1) ? 1 : 0;
    case e3dDO_RUN_PIXMAP:
        if (p)
            p->RunPipeline(e3dScene_Known(e3dWord_Ptr<void>(a[4])));
        return 1;
    default:
        return 0;
    }
}

e3dWord e3dPixmap_OperationA(std::int32_t ch, const e3dWord *a) {
    e3dPixmap *dst = e3dPixmap_Known(e3dWord_Ptr<void>(a[9]));
    const float r[4] = {e3dWord_Float(a[1]), e3dWord_Float(a[2]), e3dWord_Float(a[3]),
                        e3dWord_Float(a[4])};
    if (!dst)
        return 0;
    // Clearing needs no source, so it is handled before a10 is looked up.
    if (ch == e3dDOA_CLEAR) {
        dst->Clear(nullptr, r[0], r[1], r[2], r[3]);
        return 0;
    }
    e3dPixmap *src = e3dPixmap_Known(e3dWord_Ptr<void>(a[10]));
    if (!src)
        return 0;
    if (ch == e3dDOA_BLIT) {
        // The call is made on the source, with the destination as its argument.
        src->BlitPart(dst, r[0], r[1], r[2], r[3]);
    } else if (ch == e3dDOA_FIT) {
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        src->FitBlit(dst, r, whole);
    }
    return 0;
}
