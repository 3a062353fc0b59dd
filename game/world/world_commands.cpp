// The world commands: scene-language texts, indexed entity families, depth cue and fog,
// render sets, child meshes, positions, the scene images, the fixed image and the cursor image.

#include "game/world/world_commands.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "game/core/units.h"
#include "game/screen/image2d.h"
#include "game/script/script.h"
#include "game/state/scene_seams.h"
#include "game/world/command_args.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"

#include <cstdio>

using namespace ge_CommandArgs;

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

// A script range longer than this is cut (the game thread must not stall on one command).
constexpr int32_t kRangeMax = 10000;

// Owned by these commands and not part of the scene's image list: load_fiximage makes and fills
// it, show_fiximage lends it to the scene's shownImage, and release_fiximage deletes it. Null
// until the first load and after a release.
ge_Image2D *fixedImage = nullptr;
// Filled by Set_cursor through the address it passes on. While it is null, map_cursorstate and
// Show_cursor do nothing.
ge_Surface *cursorImage = nullptr;
// Added after the map position has been scaled to 0..100, so both offsets are in the units of
// SetScreenPos.
constexpr float kCursorOffsetX = -1.0f;
constexpr float kCursorOffsetY = -1.3f;

// Hands scene-language text to the world, which lets a command change what a scene file can
// describe. Without a world the text is dropped.
void Parse(I *i, const char *text) {
    ge_Scene &scene = SceneOf(i);
    if (scene.world)
        scene.world->ParseText(text);
}

void SetPosition(ge_NodeHandle *e, const e3dVector &p) {
    const float v[3] = {p.x, p.y, p.z};
    e->SetVectorV(v, GE_VEC_POSITION);
}

// Depth cue ranges in block values: times 100 and the world scale.
void SetRanges(ge_NodeHandle *camera, float nearRange, float farRange) {
    // With a world scale of 0.5 the factor is 50, so a near range of 2 is set as 100.
    const float k = 100.0f * ge_WorldScale;
    camera->SetVector(nearRange * k, farRange * k, 0.0f, GE_VEC_RANGES);
}

// True whenever the named cut-scene is not playing; the test does not tell one that has ended from
// one that has not begun.
I *if_cutisfinished(P *, I *i) {
    return ge_ScriptCondition(i, !ge_GetSceneReaders()->CutScenePlaying(Text(i, 0)));
}

// Writes a material block around the caller's text and has the world parse it. Argument 0 names
// the material, 1 is the number after ModifySubMaterial and 2 is the text that follows it.
I *e3dModifySubMaterial(P *, I *i) {
    char text[GE_SCRIPT_TOKEN_MAX + 128];
    std::snprintf(text, sizeof text, "NoOverride material %s { ModifySubMaterial %d %s }",
                  Text(i, 0), Index(ge_ScriptGet(i, 1)), Text(i, 2));
    Parse(i, text);
    return i->next;
}

I *e3dModifySubMaterial_byIndex(P *, I *i) {
    char text[GE_SCRIPT_TOKEN_MAX + 128];
    // The index is padded to two digits: the name "wall" with index 3 gives wall03, with 12 wall12
    // and with 100 wall100. The material names in the scene files have to follow this form.
    std::snprintf(text, sizeof text, "NoOverride material %s%02d { ModifySubMaterial %d %s }",
                  Text(i, 0), Index(ge_ScriptGet(i, 1)), Index(ge_ScriptGet(i, 2)), Text(i, 3));
    Parse(i, text);
    return i->next;
}

I *play_byIndex(P *p, I *i) {
    if (ge_NodeHandle *e = FindIndexed(i, Text(i, 0), ge_ScriptGet(i, 1))) {
        e->PlaySequenceByName(Text(i, 2), 0);
        // Set only when the entity was found; otherwise the program keeps the last entity it had.
        p->lastEntity = e;
    }
    return i->next;
}

// A command returns the instruction to go on with. Returning i itself keeps the program on this
// line, to be tried again, and i->next lets it pass once the sequence no longer plays.
I *wait_play_byIndex(P *, I *i) {
    ge_NodeHandle *e = FindIndexed(i, Text(i, 0), ge_ScriptGet(i, 1));
    return !e || e->PlayState() == GE_PLAYSTATE_PLAYING ? i : i->next;
}

// Mode 1 hides, 0 shows and -1 flips each entity found; other modes change nothing. Both ends of
// the range belong to it, and a range whose start is above its end does nothing.
I *SetHiding_byRange(P *, I *i) {
    const int32_t from = Index(ge_ScriptGet(i, 1));
    const int32_t to = Index(ge_ScriptGet(i, 2));
    const int32_t mode = Index(ge_ScriptGet(i, 3));
    int32_t done = 0;
    for (int32_t k = from; k <= to; ++k) {
        // Counts indexes, not entities found, so gaps in the family use up the limit too. For 1 to
        // 20000 the indexes 1 to 10000 are handled, and the next one logs the cut and leaves the
        // loop.
        if (++done > kRangeMax) {
            osi_ErrorLog("SetHiding_byRange %s: range %d to %d cut after %d indexes", Text(i, 0),
                         from, to, kRangeMax);
            break;
        }
        ge_NodeHandle *e = FindIndexed(i, Text(i, 0), float(k));
        if (!e)
            continue;
        if (mode == 1 || mode == 0) {
            e->SetState(GE_STATE_FAKE, mode);
        } else if (mode == -1) {
            const int32_t hidden = e->TestState(GE_STATE_FAKE) ? 0 : 1;
            e->SetState(GE_STATE_FAKE, hidden);
            // Only the flip reports back, into argument 4. Each flipped entity overwrites it, so
            // the script ends up with the new state of the last one.
            ge_ScriptSet(i, 4, float(hidden));
        }
        if (k == to)
            break;
    }
    return i->next;
}

// Moves the entity to the indexed one and then starts a sequence on it; setpos_on_entity_byindex
// makes the move alone. Both entities have to exist, or nothing happens.
I *SetPos_byIndex(P *, I *i) {
    ge_NodeHandle *e = Entity(i, 0);
    ge_NodeHandle *other = FindIndexed(i, Text(i, 1), ge_ScriptGet(i, 2));
    if (e && other) {
        other->GetAnimTable(nullptr, nullptr, 0, 0);
        SetPosition(e, PositionOf(other));
        e->PlaySequence(0, 1);
    }
    return i->next;
}

// Argument 0 switches the fog, 1 and 2 are its ranges and 3 to 5 its colour. The ranges go into
// the same camera vector as those of the depth cue, so the later of the two commands decides them
// for both.
I *fog(P *, I *i) {
    ge_NodeHandle *camera = SceneOf(i).currentCamera;
    if (!camera)
        return i->next;
    camera->SetProperty(0x60000, Index(ge_ScriptGet(i, 0)) != 0);
    SetRanges(camera, ge_ScriptGet(i, 1), ge_ScriptGet(i, 2));
    camera->SetVector(ge_ScriptGet(i, 3), ge_ScriptGet(i, 4), ge_ScriptGet(i, 5),
                      GE_VEC_FOG_COLOUR);
    return i->next;
}

void DepthCue(ge_NodeHandle *camera, float on, float nearRange, float farRange) {
    camera->SetProperty(0x50000, Index(on) != 0);
    SetRanges(camera, nearRange, farRange);
}

I *dcue(P *, I *i) {
    if (ge_NodeHandle *camera = SceneOf(i).currentCamera)
        DepthCue(camera, ge_ScriptGet(i, 0), ge_ScriptGet(i, 1), ge_ScriptGet(i, 2));
    return i->next;
}

// Works on the entity named in argument 0, whereas dcue takes the scene's current camera; the
// numbers therefore start one slot later.
I *dcue_single(P *, I *i) {
    if (ge_NodeHandle *camera = Entity(i, 0))
        DepthCue(camera, ge_ScriptGet(i, 1), ge_ScriptGet(i, 2), ge_ScriptGet(i, 3));
    return i->next;
}

// Changes the distances and leaves the switch as it is; dcue_state does the reverse.
I *dcue_ranges(P *, I *i) {
    if (ge_NodeHandle *camera = Entity(i, 0))
        SetRanges(camera, ge_ScriptGet(i, 1), ge_ScriptGet(i, 2));
    return i->next;
}

I *dcue_state(P *, I *i) {
    if (ge_NodeHandle *camera = Entity(i, 0))
        camera->SetProperty(0x50000, Index(ge_ScriptGet(i, 1)) != 0);
    return i->next;
}

I *dcue_all(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (!scene.world)
        return i->next;
    ge_EntitySet &all = scene.world->entities;
    // The set keeps the place of the iteration itself, so nothing inside the loop may start
    // another one on the same set.
    all.BeginIteration(GE_SET_LIST, nullptr);
    while (ge_NodeHandle *e = all.Next()) {
        // The entity list holds more than cameras, so the kind is tested first. The three cameras
        // named here keep the depth cue they have.
        if (e->kind != GE_KIND_CAMERA || ge_NameEquals(e->Name(), "ge_Top_Cam") ||
            ge_NameEquals(e->Name(), "ge_Fly_Cam") || ge_NameEquals(e->Name(), "if_cam_fix_01"))
            continue;
        DepthCue(e, ge_ScriptGet(i, 0), ge_ScriptGet(i, 1), ge_ScriptGet(i, 2));
    }
    return i->next;
}

I *ambient256(P *, I *i) {
    // The word, three numbers of at most 11 characters with a blank before each and the closing
    // zero come to 47 characters, so the text fits.
    char text[96];
    std::snprintf(text, sizeof text, "ambient256 %d %d %d", Index(ge_ScriptGet(i, 0)),
                  Index(ge_ScriptGet(i, 1)), Index(ge_ScriptGet(i, 2)));
    Parse(i, text);
    return i->next;
}

I *addsingle(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (scene.world && Entity(i, 0))
        scene.world->AddSingle(Entity(i, 0), 1);
    return i->next;
}

I *remsingle(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (scene.world && Entity(i, 0))
        scene.world->RemSingle(Entity(i, 0));
    return i->next;
}

// Sets flag 4 on the child meshes that argument 1 names, and unhide_subobj clears it again. The
// two have to use the same flag to undo each other.
I *hide_subobj(P *, I *i) {
    if (ge_NodeHandle *e = Entity(i, 0))
        e->SetChildMeshFlags(Text(i, 1), 4, 1);
    return i->next;
}

I *unhide_subobj(P *, I *i) {
    if (ge_NodeHandle *e = Entity(i, 0))
        e->SetChildMeshFlags(Text(i, 1), 4, 0);
    return i->next;
}

// Fills three argument slots in a row, x first: with first 1 the script gets x, y and z back in
// arguments 1, 2 and 3.
void WritePosition(I *i, ge_NodeHandle *e, int first) {
    const e3dVector p = PositionOf(e);
    ge_ScriptSet(i, first, p.x);
    ge_ScriptSet(i, first + 1, p.y);
    ge_ScriptSet(i, first + 2, p.z);
}

I *get_entity_pos(P *, I *i) {
    if (ge_NodeHandle *e = Entity(i, 0))
        WritePosition(i, e, 1);
    return i->next;
}

I *set_entity_pos(P *, I *i) {
    if (ge_NodeHandle *e = Entity(i, 0))
        SetPosition(e, {ge_ScriptGet(i, 1), ge_ScriptGet(i, 2), ge_ScriptGet(i, 3)});
    return i->next;
}

// Looks only in the scene's own image list; the image of load_fiximage is not in it and needs
// show_fiximage.
I *show_image(P *, I *i) {
    SceneOf(i).ShowImage(Text(i, 0));
    return i->next;
}

// Clears whichever image is shown, the fixed image included; neither is unloaded by it.
I *hide_image(P *, I *i) {
    SceneOf(i).HideImage();
    return i->next;
}

// Sets one axis (0 x, 1 y, 2 z) of the entity's position.
void SetAxis(ge_NodeHandle *e, int axis, float value) {
    // The position can only be set as a whole, so it is read first and the other two axes are
    // written back unchanged.
    e3dVector p = PositionOf(e);
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = value;
    SetPosition(e, p);
}

I *SetAxisOf(I *i, int axis) {
    if (ge_NodeHandle *e = Entity(i, 0))
        SetAxis(e, axis, ge_ScriptGet(i, 1));
    return i->next;
}
I *setpos_x(P *, I *i) { return SetAxisOf(i, 0); }
I *setpos_y(P *, I *i) { return SetAxisOf(i, 1); }
I *setpos_z(P *, I *i) { return SetAxisOf(i, 2); }

// Null both when the slot holds no character and when the character has no entity, so callers need
// a single test.
ge_NodeHandle *CharacterEntity(I *i, int slot) {
    ge_Character *c = Character(i, slot);
    return c ? ge_GetSceneReaders()->CharacterEntity(c) : nullptr;
}

I *set_character_pos_x(P *, I *i) {
    if (ge_NodeHandle *e = CharacterEntity(i, 0))
        SetAxis(e, 0, ge_ScriptGet(i, 1));
    return i->next;
}

I *get_character_pos(P *, I *i) {
    if (ge_NodeHandle *e = CharacterEntity(i, 0))
        WritePosition(i, e, 1);
    return i->next;
}

// Shows where a character stands on a map drawn on the screen. Arguments 2 and 3 are the world x
// and z of the corner at 0, and 4 and 5 those of the corner at 100.
I *map_cursorstate(P *, I *i) {
    if (!cursorImage)
        return i->next;
    // Tested before the character is looked up, so the cursor can be hidden without one.
    if (ge_ScriptGet(i, 1) <= 0.0f) {
        cursorImage->SetTextureFlag(0, 0);
        return i->next;
    }
    ge_NodeHandle *e = CharacterEntity(i, 0);
    const float x0 = ge_ScriptGet(i, 2), z0 = ge_ScriptGet(i, 3);
    const float x1 = ge_ScriptGet(i, 4), z1 = ge_ScriptGet(i, 5);
    // Equal corners would divide by zero below. In these cases the cursor keeps its place and its
    // visibility.
    if (!e || x1 == x0 || z1 == z0)
        return i->next;
    const e3dVector p = PositionOf(e);
    // With x0 -50 and x1 150, a character at x 50 is halfway, 50, and the offset makes it 49.
    // Corners given in descending order also work and mirror the axis.
    const float x = (p.x - x0) / (x1 - x0) * 100.0f + kCursorOffsetX;
    // World z runs along the screen's y: z0 0, z1 200 and z 50 give 25, and 23.7 with the offset.
    const float y = (p.z - z0) / (z1 - z0) * 100.0f + kCursorOffsetY;
    cursorImage->SetScreenPos(x, y);
    cursorImage->SetTextureFlag(0, 1);
    return i->next;
}

I *Setpos_z_by_index(P *, I *i) {
    if (ge_NodeHandle *e = FindIndexed(i, Text(i, 0), ge_ScriptGet(i, 1)))
        SetAxis(e, 2, ge_ScriptGet(i, 2));
    return i->next;
}

I *hide_by_index(P *, I *i) {
    ge_NodeHandle *e = FindIndexed(i, Text(i, 0), ge_ScriptGet(i, 1));
    const int32_t mode = Index(ge_ScriptGet(i, 2));
    // Takes only hide (1) and show (0); the flip that SetHiding_byRange knows as -1 does nothing
    // here.
    if (e && (mode == 0 || mode == 1))
        e->SetState(GE_STATE_FAKE, mode);
    return i->next;
}

I *swap_entity_pos_byindex(P *, I *i) {
    ge_NodeHandle *a = FindIndexed(i, Text(i, 0), ge_ScriptGet(i, 1));
    ge_NodeHandle *b = FindIndexed(i, Text(i, 0), ge_ScriptGet(i, 2));
    if (a && b) {
        // Saved before the first move, since after it the old place of a can no longer be read
        // from the entity.
        const e3dVector pa = PositionOf(a);
        SetPosition(a, PositionOf(b));
        SetPosition(b, pa);
    }
    return i->next;
}

I *setpos_on_entity_byindex(P *, I *i) {
    ge_NodeHandle *e = Entity(i, 0);
    ge_NodeHandle *other = FindIndexed(i, Text(i, 1), ge_ScriptGet(i, 2));
    if (e && other)
        SetPosition(e, PositionOf(other));
    return i->next;
}

I *load_fiximage(P *, I *i) {
    ge_Game &game = ge_GetGame();
    char file[GE_PATH_MAX * 3];
    // With allInRoot the name is used as it stands; otherwise the file is looked for in the folder
    // of the current place below the game path.
    if (game.allInRoot)
        std::snprintf(file, sizeof file, "%s", Text(i, 0));
    else
        std::snprintf(file, sizeof file, "%s/%s/%s", game.gamePath, game.place, Text(i, 0));
    if (!fixedImage)
        fixedImage = new ge_Image2D();
    // The object is kept and only its content given up, so a shownImage that already points at it
    // stays valid and draws the new picture.
    fixedImage->Release();
    if (!fixedImage->Load(file))
        osi_ErrorLog("load_fiximage: %s does not load", file);
    return i->next;
}

I *show_fiximage(P *, I *i) {
    // Written directly, because ShowImage finds only images in the scene's list. With nothing
    // loaded the shown image stays.
    if (fixedImage)
        SceneOf(i).shownImage = fixedImage;
    return i->next;
}

I *release_fiximage(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    // The scene has to let go of the image before the delete below, or the next blit would follow
    // a dangling pointer.
    if (scene.shownImage == fixedImage || !fixedImage)
        scene.shownImage = nullptr;
    delete fixedImage;
    // Back to null so that the next load makes a new object and show_fiximage does not hand out
    // the deleted one.
    fixedImage = nullptr;
    return i->next;
}

I *Set_cursor(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    if (!scene.world)
        return i->next;
    // The rectangle spans 0 to 100 both ways, the range to which map_cursorstate scales its
    // positions.
    if (ge_Surface *s = ge_GetSurface(scene.world, Text(i, 0), 10, &cursorImage))
        s->SetScreenRect(0, 0.0f, 0.0f, 100.0f, 100.0f);
    return i->next;
}

// A state of 0 or less hides the cursor. Otherwise arguments 1 and 2 are its position as given,
// without the offsets map_cursorstate adds.
I *Show_cursor(P *, I *i) {
    if (!cursorImage)
        return i->next;
    if (ge_ScriptGet(i, 0) <= 0.0f) {
        cursorImage->SetTextureFlag(0, 0);
        return i->next;
    }
    cursorImage->SetScreenPos(ge_ScriptGet(i, 1), ge_ScriptGet(i, 2));
    cursorImage->SetTextureFlag(0, 1);
    return i->next;
}

// Each row holds the script name, one letter per argument, the handler and, for the condition, a
// 1. As the handlers read them, s is a text, n a number, e an entity and c a character; results
// such as those of get_entity_pos also go into n slots. The letter's place is the slot number:
// "esn" of SetPos_byIndex means Entity 0, Text 1 and number 2. A changed string therefore needs
// the handler's slot numbers changed with it.
ge_ScriptCommand commands[] = {
    {"if_cutisfinished", "s", if_cutisfinished, 1},
    {"e3dModifySubMaterial", "sns", e3dModifySubMaterial},
    {"e3dModifySubMaterial_byIndex", "snns", e3dModifySubMaterial_byIndex},
    {"play_byIndex", "sns", play_byIndex},
    {"wait_play_byIndex", "sn", wait_play_byIndex},
    {"SetHiding_byRange", "snnnn", SetHiding_byRange},
    {"SetPos_byIndex", "esn", SetPos_byIndex},
    {"fog", "nnnnnn", fog},
    {"dcue", "nnn", dcue},
    {"dcue_single", "ennn", dcue_single},
    {"dcue_ranges", "enn", dcue_ranges},
    {"dcue_state", "en", dcue_state},
    {"dcue_all", "nnn", dcue_all},
    {"ambient256", "nnn", ambient256},
    {"addsingle", "e", addsingle},
    {"remsingle", "e", remsingle},
    {"hide_subobj", "es", hide_subobj},
    {"unhide_subobj", "es", unhide_subobj},
    {"get_entity_pos", "ennn", get_entity_pos},
    {"set_entity_pos", "ennn", set_entity_pos},
    {"show_image", "s", show_image},
    {"hide_image", nullptr, hide_image},
    {"map_cursorstate", "cnnnnn", map_cursorstate},
    {"setpos_x", "en", setpos_x},
    {"setpos_y", "en", setpos_y},
    {"setpos_z", "en", setpos_z},
    {"set_character_pos_x", "cn", set_character_pos_x},
    {"get_character_pos", "cnnn", get_character_pos},
    {"Setpos_z_by_index", "snn", Setpos_z_by_index},
    {"hide_by_index", "snn", hide_by_index},
    {"swap_entity_pos_byindex", "snn", swap_entity_pos_byindex},
    {"setpos_on_entity_byindex", "esn", setpos_on_entity_byindex},
    {"load_fiximage", "s", load_fiximage},
    {"show_fiximage", nullptr, show_fiximage},
    {"release_fiximage", nullptr, release_fiximage},
    {"Set_cursor", "s", Set_cursor},
    {"Show_cursor", "nnn", Show_cursor},
};

} // namespace

void ge_WorldCommands_Register() { ge_ScriptRegisterCommands(commands); }
