// Cut-scenes: starting, stepping and ending one, its bodies and props.

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/audio/sound_set.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/story/cutscene.h"
#include "game/world/camera_place.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/shadows.h"
#include "game/wrappers/world.h"

#include <cstdio>
#include <cstring>

namespace {

using I = ge_ScriptInstruction;

// The part of an entity name behind its first "_" ("" without one).
const char *Role(const char *name) {
    // Only the first underscore splits the name: "intro_hero_1" gives "hero_1". Start compares
    // these parts to find the entity a body stands in for.
    const char *underscore = strchr(name, '_');
    return underscore ? underscore + 1 : "";
}

// The tick is a cut-scene tick, without a physics step.
void MarkTick() {
    ge_Game &game = ge_GetGame();
    game.playing = 1;
    game.busy = 1;
}

void Send(ge_Scene &scene, const char *text) {
    if (scene.world)
        scene.world->ParseText(text);
}

void Fade(ge_Scene &scene, const char *colour, const char *command, int32_t length) {
    char text[64];
    snprintf(text, sizeof text, "%s %d", command, length);
    // The colour goes first because the fade is to start from it; then comes the command with its
    // length, such as "Master_Color_Fade_In 25".
    Send(scene, colour);
    Send(scene, text);
}

// The entity becomes the current and active camera; the main character's camera mode 3, the
// mode before it remembered.
void ActivateCamera(ge_Scene &scene, ge_NodeHandle *camera) {
    if (!camera)
        return;
    // A second camera within the same cut-scene finds mode 3 already set. Storing that would lose
    // the mode that End and the "default" camera entry go back to.
    if (scene.cameraMode != 3)
        ge_RememberedCameraMode = scene.cameraMode;
    scene.currentCamera = camera;
    if (scene.world)
        scene.world->SelectCamera(camera, 48);
    scene.SetCameraMode(scene.mainCharacter, 3);
}

// The thread of a code entry: its program from the first instruction.
void StartCodeThread(ge_ScriptProgram *program, ge_ScriptThreadTable *table) {
    if (!program || !program->first)
        return;
    // A local instruction placed in front of the program: the thread is started from it and so
    // continues at its next, the program's first instruction. It is released once the thread has
    // been started.
    ge_ScriptInstruction start = {};
    start.next = program->first;
    ge_ScriptStartThread(&start, table, &start);
    ge_ScriptReleaseInstruction(&start);
}

// Both sides of the room's doors (the door lines that lead out of it).
template <class Fn> void ForEachDoorSet(ge_Scene &scene, ge_Room *room, Fn fn) {
    // A door line that names the room itself is left out, as is one without a set. With a null
    // room fn is not called at all.
    for (ge_RoomDoor *door = scene.doors.First(); door; door = scene.doors.Next(door))
        if (room && !ge_NameEquals(door->room, room->name) && door->first)
            fn(door->first);
}

ge_ShadowWorld ShadowWorldOf(ge_Scene &scene) { return {scene.world, nullptr, 0}; }

} // namespace

// Sets the stage and returns: bodies are put into the world, the entities they replace are taken
// out, and the timeline goes back to zero. No entry runs here; those of frame 0 wait for the first
// call of Frame.
void ge_CutScene::Start(ge_ScriptInstruction *instruction, int32_t loop, int32_t keepSpeech) {
    (void)instruction;
    // Started again while it plays: it ends first, so its hidden entities and the shadow
    // quality saved at its start come back before the new start saves them again.
    if (running)
        End(0);
    ge_Scene &s = *scene;
    ge_World *world = s.world;
    // Stays set until Frame first finds the camera body playing. Until then a skip request is not
    // accepted.
    starting = 1;
    running = 1;
    ge_SetFrameRate(0.0f);
    if (world)
        world->ResetParticles();
    ge_ShadowWorld sw = ShadowWorldOf(s);
    // Paired with ge_PopShadowQuality in End, so a start has to be followed by exactly one End
    // before the next push.
    ge_PushShadowQuality(&sw, 0, 0);
    if (!keepSpeech && s.mainCharacter)
        s.mainCharacter->StopTalking();
    ge_AudioStopClass(GE_AUDIO_FIGHTS);
    LoadSounds();
    ge_NodeHandle *mainEntity = s.mainCharacter ? s.mainCharacter->entity : nullptr;
    // End compares bodies with mainDouble and puts replacedMain back, so pointers from an earlier
    // run must not survive.
    replacedMain = mainDouble = nullptr;
    cameraBody = nullptr;
    for (ge_EntitySet::Node *n = bodies && world ? bodies->head : nullptr; n; n = n->next) {
        ge_NodeHandle *body = n->handle;
        // Undoes what Suspend may have left on the body, so a cut-scene that was hidden or paused
        // starts visible and moving.
        body->SetPlayFlag(GE_PLAY_PAUSED, 0);
        body->SetState(GE_STATE_FAKE, 0);
        body->PlaySequence(0, loop);
        const char *role = Role(body->Name());
        // Looks for the rendered entities this body replaces, those with the same role: body
        // "intro_hero" takes the place of "room_hero". Cut-scene bodies never replace one another,
        // and a name without an underscore has no role and matches nothing.
        for (ge_EntitySet::Node *w = world->entities.head; w; w = w->next) {
            ge_NodeHandle *e = w->handle;
            if (e == body || (e->flags & GE_HANDLE_CUT_BODY) || !(e->flags & GE_HANDLE_RENDERED))
                continue;
            if (!role[0] || !ge_NameEquals(Role(e->Name()), role))
                continue;
            world->RemSingle(e);
            // This mark is how End recognises the entities to deal with, since it walks the
            // world's whole entity list again.
            e->flags |= GE_HANDLE_CUT_HIDDEN;
            // The main character's own entity is remembered with its double, because an open
            // cut-scene must swap these two back even though its other bodies stay.
            if (e == mainEntity) {
                replacedMain = e;
                mainDouble = body;
            }
        }
        world->AddSingle(body, 1);
        // The camera body's play state decides in Frame and Playing whether the cut-scene goes on.
        // With several camera bodies the last one in the list counts.
        if (body->kind == GE_KIND_CAMERA)
            cameraBody = body;
    }
    BindBodies();
    cursor = 0;
    frame = 0;
    MarkTick();
    ge_SetFrameRate(ge_SceneFps);
}

// Runs one step and tells the script where to continue: the same instruction while waiting,
// otherwise the next one. Once the cut-scene is not running, or has ended in this call, the result
// is the next instruction whatever wait says.
ge_ScriptInstruction *ge_CutScene::Frame(ge_ScriptInstruction *instruction, int32_t wait,
                                         int32_t stop) {
    I *next = instruction ? instruction->next : nullptr;
    if (!running)
        return next;
    ge_Scene &s = *scene;
    // A suspended cut-scene neither runs entries nor counts frames, so it later resumes at the
    // same point. The tick is still marked as a cut-scene tick.
    if (suspended) {
        MarkTick();
        return wait ? instruction : next;
    }
    // Without camera entries the cut-scene's own camera is used, found by a pattern such as
    // "intro_*". The frame counter is raised further down, so this happens once per run.
    if (cameraCuts == 0 && frame == 0 && s.world) {
        char pattern[GE_NAME_MAX + 4];
        snprintf(pattern, sizeof pattern, "%s_*", name);
        ActivateCamera(s, s.world->GetEntitySet(pattern, GE_KIND_CAMERA, 0, nullptr));
    }
    // The entries must stand in ascending frame order, as the loop stops at the first one that is
    // not due. With frames 0, 0 and 12 the first call runs two entries, and the cursor then waits
    // at the third until frame 12.
    for (; cursor < count && entries[cursor].frame == frame; ++cursor) {
        ge_CutSceneEntry &e = entries[cursor];
        switch (e.type) {
        case GE_CUT_CAMERA:
            // "default" is not an entity: it gives the main character's camera back the mode
            // remembered by ActivateCamera.
            if (ge_NameEquals(e.name, "default"))
                s.SetCameraMode(s.mainCharacter, ge_RememberedCameraMode);
            else if (ge_NodeHandle *camera = s.world ? s.world->entities.Find(e.name) : nullptr)
                ActivateCamera(s, camera);
            else
                osi_ErrorLog("Cut Scene %s: no camera %s", name, e.name);
            break;
        case GE_CUT_PLAY_SAMPLE:
        case GE_CUT_LOOP_SAMPLE:
            if (e.sound) {
                // Stopped first, so an entry whose sound is still playing starts it afresh.
                ge_Sound_Stop(e.sound);
                ge_Sound_PlayInClass(e.sound, e.type == GE_CUT_LOOP_SAMPLE, GE_AUDIO_GAME_EVENTS,
                                     nullptr);
                ge_Sound_SetVolume(e.sound, static_cast<float>(e.value));
            }
            break;
        case GE_CUT_STOP_SAMPLE:
            if (e.sound)
                ge_Sound_Stop(e.sound);
            break;
        case GE_CUT_TEXT:
            if (ge_Character *c = s.characters.Find(e.name))
                if (e.text)
                    c->Say(e.text, 0, 0, 0);
            break;
        case GE_CUT_STOP_TEXT:
            if (ge_Character *c = s.characters.Find(e.name))
                c->StopTalking();
            break;
        case GE_CUT_FADE_IN:
            // The fade-in sets black first and the fade-out full white, so each begins from a
            // known colour whatever an earlier fade left.
            Fade(s, "Master_Color 0 0 0 255", "Master_Color_Fade_In", e.value);
            break;
        case GE_CUT_FADE_OUT:
            Fade(s, "Master_Color 255 255 255 255", "Master_Color_Fade_Out", e.value);
            break;
        case GE_CUT_CODE:
            // Both code entries start the same way and differ only in the thread table that
            // receives the program: tick threads here, frame threads for the render code.
            StartCodeThread(e.program, &ge_ScriptTickThreads);
            break;
        case GE_CUT_RENDER_CODE:
            StartCodeThread(e.program, &ge_ScriptFrameThreads);
            break;
        case GE_CUT_MUSIC:
            ge_PlayMusic(e.musicPath.c_str(), static_cast<float>(e.value), 0);
            break;
        case GE_CUT_MUSIC_VOLUME:
            ge_PlayMusic(nullptr, static_cast<float>(e.value), 0);
            break;
        case GE_CUT_ENVSOUND:
            if (ge_Room *room = s.FindRoom(e.name))
                if (ge_EnvSound *env = ge_SoundSet_Find(&room->soundSet, e.second))
                    ge_EnvSound_SetState(env, e.value);
            break;
        default:
            break;
        }
    }
    // Counts calls rather than time: one step for each call that was not suspended.
    ++frame;
    MarkTick();
    ge_Game &game = ge_GetGame();
    bool skipped = false;
    // The request is cleared only when it is taken. While the cut-scene is starting, open or
    // marked as not skippable, it stays pending.
    if (!starting && mode != GE_CUT_MODE_OPEN && !(flags & GE_CUT_NOSKIP) && game.skipRequest) {
        skipped = true;
        game.skipRequest = 0;
    }
    const int32_t state = cameraBody ? cameraBody->PlayState() : 0;
    if ((state == GE_PLAYSTATE_PLAYING || state == GE_PLAYSTATE_LOOP) && !stop && !skipped) {
        // The camera has been seen playing, so skips are accepted from the next call on.
        starting = 0;
        ge_SetFrameRate(ge_SceneFps);
        return wait ? instruction : next;
    }
    End(skipped);
    return next;
}

// Undoes Start in one of two ways. Normally the bodies leave and the hidden entities return. An
// open cut-scene leaves its bodies behind as part of the main character's room and keeps the
// replaced entities out, apart from the main character's own.
void ge_CutScene::End(int32_t skipped) {
    ge_Scene &s = *scene;
    ge_World *world = s.world;
    ge_SetFrameRate(0.0f);
    s.SetCameraMode(s.mainCharacter, ge_RememberedCameraMode);
    ge_Character *main = s.mainCharacter;
    ge_Room *room = main ? main->place : nullptr;
    const bool open = mode == GE_CUT_MODE_OPEN;
    if (world && bodies) {
        for (ge_EntitySet::Node *w = world->entities.head; w; w = w->next) {
            ge_NodeHandle *e = w->handle;
            if (!(e->flags & GE_HANDLE_CUT_HIDDEN) || (e->flags & GE_HANDLE_CUT_BODY))
                continue;
            // Cleared in both modes, so the next run marks only what it hides itself.
            e->flags &= ~GE_HANDLE_CUT_HIDDEN;
            if (!open) {
                world->AddSingle(e, 1);
            } else if (room) {
                if (room->background)
                    room->background->Remove(e);
                ForEachDoorSet(s, room, [e](ge_EntitySet *set) { set->Remove(e); });
            }
        }
        for (ge_EntitySet::Node *n = bodies->head; n; n = n->next) {
            ge_NodeHandle *body = n->handle;
            if (!open) {
                world->RemSingle(body);
            } else if (body == mainDouble) {
                world->AddSingle(replacedMain, 1);
                world->RemSingle(body);
            } else if ((body->flags & GE_HANDLE_FLESH) && mainDouble &&
                       body->SharesMeshWith(mainDouble)) {
                world->RemSingle(body);
            } else if (room) {
                if (room->background)
                    room->background->Add(body);
                ForEachDoorSet(s, room, [body](ge_EntitySet *set) { set->Add(body); });
            }
        }
    }
    if (main) {
        // The same room is set again, now that its sets hold other entities. The walk path below
        // is dropped because it was laid before the cut-scene.
        if (open)
            main->setplace(room);
        main->walkPath.clear();
        main->pathCursor = 0;
        main->pathFlags = 0;
    }
    // A skip may leave out the entry that would have brought the picture back after a fade-out, so
    // it is faded in from black here.
    if (skipped)
        Fade(s, "Master_Color 0 0 0 255", "Master_Color_Fade_In", 25);
    if (flags & GE_CUT_HAS_TEXTS) {
        ge_AudioShutUpCharacters(&s);
        ge_AudioStopClass(GE_AUDIO_CHARACTER_EVENTS);
        ge_AudioStopClass(GE_AUDIO_FIGHTS);
    }
    // Gives the borrowed sub-objects back to their owners, undoing BindBodies.
    UnbindBodies();
    FreeSounds();
    ge_ShadowWorld sw = ShadowWorldOf(s);
    ge_PopShadowQuality(&sw);
    ge_SetFrameRate(ge_SceneFps);
    running = 0;
    starting = 0;
    osi_DebugLog("Cut Scene %s ended at frame %d%s", name, frame, skipped ? ", skipped" : "");
}

bool ge_CutScene::Playing() {
    if (!running || !cameraBody)
        return false;
    const int32_t state = cameraBody->PlayState();
    return state == GE_PLAYSTATE_PLAYING || state == GE_PLAYSTATE_LOOP;
}

// Works on the bodies only and leaves the frame and cursor alone, which lets Frame carry on later
// from the same entry.
void ge_CutScene::Suspend(int32_t hide) {
    for (ge_EntitySet::Node *n = bodies ? bodies->head : nullptr; n; n = n->next) {
        n->handle->SetPlayFlag(GE_PLAY_PAUSED, 1);
        if (hide)
            n->handle->SetState(GE_STATE_FAKE, 1);
    }
    suspended = 1;
}

// Clears both the pause and the hidden state, so it also resumes a cut-scene that was only paused.
void ge_CutScene::Unhide() {
    for (ge_EntitySet::Node *n = bodies ? bodies->head : nullptr; n; n = n->next) {
        n->handle->SetPlayFlag(GE_PLAY_PAUSED, 0);
        n->handle->SetState(GE_STATE_FAKE, 0);
    }
    suspended = 0;
}

// ---- props ----

namespace {

// Calls fn(owner, entry words) for each OverrideSubObject entry whose owner entity exists.
template <class Fn> void ForEachOverride(ge_Scene &scene, Fn fn) {
    if (!scene.world)
        return;
    for (const ge_OverrideSubObject &o : scene.overrides) {
        // The first entry with an empty first word ends the table; nothing behind it is read.
        if (!o.words[0][0])
            break;
        if (ge_NodeHandle *owner = scene.world->entities.Find(o.words[3]))
            fn(owner, o);
    }
}

// Words of an entry: role, holder, a third name, owner entity, sub-object, home.
enum { kRole = 0, kHolder = 1, kOwner = 3, kSubObject = 4, kHome = 5 };

} // namespace

// Lends an owner's sub-object to a body. With cut-scene "intro", role "hero" and holder "hand",
// the body is "intro_hero"; its child mesh "intro_hand" is hidden and the sub-object is linked in
// its place.
void ge_CutScene::BindBodies() {
    if (!bodies)
        return;
    ForEachOverride(*scene, [this](ge_NodeHandle *owner, const ge_OverrideSubObject &o) {
        // Room for two full names, the underscore and the closing zero.
        char bodyName[GE_NAME_MAX * 2 + 2], holder[GE_NAME_MAX * 2 + 2];
        snprintf(bodyName, sizeof bodyName, "%s_%s", name, o.words[kRole]);
        snprintf(holder, sizeof holder, "%s_%s", name, o.words[kHolder]);
        for (ge_EntitySet::Node *n = bodies->head; n; n = n->next) {
            ge_NodeHandle *body = n->handle;
            if (body->kind == GE_KIND_LIGHT || body->kind == GE_KIND_CAMERA ||
                !ge_NameEquals(body->Name(), bodyName))
                continue;
            body->SetChildMeshFlags(holder, GE_STATE_FAKE, 1);
            body->LinkChildObjects(owner, o.words[kSubObject], holder);
            // The world needs no check here, since ForEachOverride returns early without one.
            scene->world->AddSingleMesh(o.words[kSubObject]);
            owner->SetChildMeshFlags(o.words[kSubObject], GE_STATE_FAKE | GE_STATE_HIDDEN, 0);
        }
    });
}

void ge_CutScene::UnbindBodies() {
    if (!bodies)
        return;
    // Goes over the table again instead of a list of what was bound, so each entry with an
    // existing owner gets its sub-object linked to its home, even if no body had borrowed it.
    ForEachOverride(*scene, [](ge_NodeHandle *owner, const ge_OverrideSubObject &o) {
        owner->LinkSubObject(owner, o.words[kSubObject], o.words[kHome]);
        owner->SetChildMeshFlags(o.words[kSubObject], GE_STATE_HIDDEN, 0);
    });
}
