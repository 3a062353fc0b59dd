// Speech panels and icons: the tables, their rows of the scene file, their engine objects and
// their attaching.

#include "game/people/panels.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

#include <cstdio>
#include <cstring>

// Keeps two fixed tables of flat sprites, fills them from rows of the scene file and turns each
// record into a material, a sprite and a body of the engine's world. The order is reset, read,
// create, bind, attach: creation names the engine objects by table index, and binding later finds
// the bodies by building the same names again. Panels and icons share the helpers, and a small
// descriptor passed by value tells them which table, limit and words to use.
ge_PanelTable ge_Panels = {};
ge_PanelTable ge_Icons = {};

namespace {

// What tells the two tables apart: their size and the word in their engine names.
struct Kind {
    // A reference, so a Kind passed by value still changes the program-wide table.
    ge_PanelTable &table;
    // Both tables have room for GE_ICONS_MAX records, so the lower limit for panels holds only
    // because ReadRow tests this value.
    int32_t max;
    const char *word; // "panel" or "Icon"
    const char *keyword;
};
Kind Panels() { return {ge_Panels, GE_PANELS_MAX, "panel", "SpeechPanel:"}; }
Kind Icons() { return {ge_Icons, GE_ICONS_MAX, "Icon", "SpeechIcon:"}; }

int32_t ReadRow(Kind kind, e3dTokenStream &stream) {
    // The row is gathered in a local record, and r goes negative at the first failed read and
    // skips the later ones, so a short row never leaves half a record in the table.
    ge_PanelRecord record = {};
    char token[E3D_STREAM_MAX_TOKEN + 1];
    int32_t r = stream.ReadToken(0, token);
    if (r >= 0)
        snprintf(record.name, sizeof record.name, "%s", token);
    if (r >= 0 && (r = stream.ReadToken(0, token)) >= 0)
        snprintf(record.second, sizeof record.second, "%s", token);
    for (float &v : record.rect)
        if (r >= 0 && (r = stream.ReadToken(0, token)) >= 0) {
            e3dTokenStream number;
            number.OpenString(token, -1);
            number.ReadFloat(&v, 0);
        }
    if (r >= 0 && (r = stream.ReadToken(0, token)) >= 0)
        snprintf(record.folder, sizeof record.folder, "%s", token);
    if (r >= 0 && (r = stream.ReadToken(0, token)) >= 0)
        snprintf(record.material, sizeof record.material, "%s", token);
    if (r < 0) {
        osi_ErrorLog("Errore nel parsing %d", r);
        return r;
    }
    // Tested after the whole row has been read, so the stream stands behind the row even when the
    // record is dropped.
    if (kind.table.count >= kind.max) {
        osi_ErrorLog("%s %s dropped: at most %d", kind.keyword, record.name, kind.max);
        return r;
    }
    kind.table.records[kind.table.count++] = record;
    return r;
}

void Create(Kind kind, ge_Scene &scene) {
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    ge_Game &game = ge_GetGame();
    for (int32_t i = 0; i < kind.table.count; ++i) {
        const ge_PanelRecord &r = kind.table.records[i];
        if (!game.allInRoot) {
            char dir[GE_PATH_MAX * 3];
            snprintf(dir, sizeof dir, "%s/%s/%s", game.gamePath, game.place, r.folder);
            // Set anew for each record, because each has its own folder under the place.
            ge_SceneSetDataDirectory(dir);
        }
        char text[1024];
        engine.ParseText(scene.world, "bodies_are_absolute bodies_are_locked");
        // Material, sprite and body are parsed in this order because each text names the object
        // before it: panel 0 becomes spanmat_panel0, then spanspr_panel0, and the body takes the
        // sprite's name.
        snprintf(text, sizeof text,
                 "material spanmat_%s%d {  none diffuse 1 1 1 transparency { additive } "
                 "no_zwrite no_ztest transgroup_sorting %s } ",
                 kind.word, i, r.material);
        engine.ParseText(scene.world, text);
        snprintf(text, sizeof text,
                 "sprite spanspr_%s%d { locked material spanmat_%s%d size 50 50 1 rect %f %f "
                 "%f %f } ",
                 kind.word, i, kind.word, i, r.rect[0], r.rect[1], r.rect[2], r.rect[3]);
        engine.ParseText(scene.world, text);
        snprintf(text, sizeof text,
                 "body spanspr_%s%d { position 0 0 100 object mesh spanspr_%s%d NULL } ", kind.word,
                 i, kind.word, i);
        engine.ParseText(scene.world, text);
    }
}

void Bind(Kind kind, ge_Scene &scene) {
    for (int32_t i = 0; i < kind.table.count; ++i) {
        ge_PanelRecord &r = kind.table.records[i];
        char name[48];
        // Must match the body name written by Create; the index is the only link, so records may
        // not be reordered between the two.
        snprintf(name, sizeof name, "spanspr_%s%d", kind.word, i);
        r.entity = ge_GetSceneEngine()->FindEntity(scene.world, name);
    }
}

void Attach(Kind kind, ge_Scene &scene, int32_t keep) {
    Bind(kind, scene);
    for (int32_t i = 0; i < kind.table.count; ++i) {
        ge_NodeHandle *e = kind.table.records[i].entity;
        // A record without a body is passed over and the rest are still attached.
        if (!e)
            continue;
        if (scene.world)
            scene.world->AddSingle(e, 1);
        if (!keep)
            e->SetState(GE_STATE_HIDDEN, 1);
    }
}

} // namespace

void ge_Panels_Reset() { ge_Panels = {}; }
void ge_Icons_Reset() { ge_Icons = {}; }
int32_t ge_Panels_Read(e3dTokenStream &stream) { return ReadRow(Panels(), stream); }
int32_t ge_Icons_Read(e3dTokenStream &stream) { return ReadRow(Icons(), stream); }
void ge_Panels_Create(ge_Scene &scene) { Create(Panels(), scene); }
void ge_Icons_Create(ge_Scene &scene) { Create(Icons(), scene); }
void ge_Panels_Bind(ge_Scene &scene) { Bind(Panels(), scene); }
void ge_Icons_Bind(ge_Scene &scene) { Bind(Icons(), scene); }
void ge_Panels_Attach(ge_Scene &scene, int32_t keep) { Attach(Panels(), scene, keep); }
void ge_Icons_Attach(ge_Scene &scene, int32_t keep) { Attach(Icons(), scene, keep); }

void ge_Icons_Flag(ge_Scene &scene) {
    Bind(Icons(), scene);
    // Unlike Attach, this hides the icons without adding them to the render sets.
    for (int32_t i = 0; i < ge_Icons.count; ++i)
        if (ge_NodeHandle *e = ge_Icons.records[i].entity)
            e->SetState(GE_STATE_HIDDEN, 1);
}

void ge_GameReaders::ReadSpeechPanel(ge_Scene &, e3dTokenStream &stream) { ge_Panels_Read(stream); }

void ge_GameReaders::ReadSpeechIcon(ge_Scene &, e3dTokenStream &stream) { ge_Icons_Read(stream); }

void ge_GameReaders::CreatePanelsAndIcons(ge_Scene &scene) {
    ge_Panels_Create(scene);
    ge_Icons_Create(scene);
}

void ge_GameReaders::AttachPanelsAndIcons(ge_Scene &scene) {
    ge_Panels_Attach(scene, 0);
    ge_Icons_Attach(scene, 0);
}
