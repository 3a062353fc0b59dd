// One tick of the control modes: the control step and the after-animation step of 32 computer
// players chasing the Track02 hero (clones of the guard's figure) and of the hero, on the
// Hall's walk area with its obstacle; the engine's animation step between them is not timed.
// Target: at most 1 ms on one core.

#include "game/app/game_seams.h"
#include "game/app/scene_engine.h"
#include "game/app/startup.h"
#include "game/control/control.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/script/random.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/walk/walk_path.h"
#include "game/world/room.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds one shared scene on first use, then times the two halves of a character tick. The set-up
// binds the engine, opens a window, loads both figures, and feeds a generated script that creates
// the hero and his 32 chasers. Each iteration runs the control step, then the animation with the
// timer paused, then the after-animation step, which works on the poses just animated. The random
// seed and start places are restored before the first tick and after each round, so every round
// begins alike.
constexpr int kChasers = 32;
constexpr int kTicksPerRound = 300; // then everybody goes back to the start

// Owns the world; scene.world, hero and chasers are plain pointers into what world and scene hold.
// starts[0] is the hero's place and starts[k + 1] that of chaser k. Members are destroyed in
// reverse order, so the scene goes before the world it points to.
struct Sample {
    std::unique_ptr<ge_World> world;
    ge_Scene scene;
    ge_Character *hero = nullptr;
    std::vector<ge_Character *> chasers;
    std::vector<std::pair<float, float>> starts;
    bool ready = false;

    // Returns at the first step that fails and leaves ready false. Callers must test ready before
    // Reset, which uses hero and 32 chasers without checking them.
    Sample() {
        // The final 0 keeps a value that the environment already has.
        setenv("VESKAR_HEADLESS", "1", 0);
        ge_RegisterScriptCommands();
        const std::string lib = std::string(VESKAR_BIN_DIR) + "/librenkor3d.so";
        const char *fallbacks[] = {lib.c_str()};
        if (ge_BindEngineFrom(nullptr, nullptr, fallbacks, 1) != 1 ||
            ge_OpenDisplayWindow(0, 320, 200, -1, 0) != 1)
            return;
        world = std::make_unique<ge_World>("control_bench");
        ge_World::MakeCurrent(world.get());
        const std::string data = std::string(VESKAR_SOURCE_DIR) + "/data/";
        for (const char *file : {"Track02/chars/chr_hero", "Track02/chars/chr_guard"})
            if (world->LoadSceneFile((data + file).c_str()) != 1)
                return;
        if (world->Prepare() != 1)
            return;
        scene.world = world.get();
        ge_SetSceneEngine(ge_GetGameSceneEngine());
        ge_SetSceneReaders(&ge_GetGameReaders());
        ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        std::string text = "Begin\nroom Hall { }\n"
                           "ge_Character Hero { MainPlayer entity: chr_hero\n"
                           "  AnimSet normal chr_hero { standby: stand stand walk: walkseq\n"
                           "    turn: turn_l turn_r }\n"
                           "  InitialAnimSet: normal place: in Hall }\n";
        for (int k = 0; k < kChasers; ++k) {
            char name[32];
            // k = 5 gives g05_chr_guard. The same name has to stand as the clone's name, as the
            // entity and in the AnimSet line, so that each chaser is tied to its own copy of the
            // figure.
            std::snprintf(name, sizeof name, "g%02d_chr_guard", k);
            text += "ge_Character Chaser" + std::to_string(k) +
                    " { CPUPlayer AutoWalk CloneEntityFrom: chr_guard " + name +
                    " entity: " + name + "\n  AnimSet normal " + name +
                    " { standby: stand stand walk: walkseq turn: turn_l turn_r\n"
                    "    Attack: talk\n  }\n  InitialAnimSet: normal place: in Hall }\n";
        }
        text += "End.\n";
        if (scene.Load(text.c_str(), 1) != 1)
            return;
        ge_Room *hall = scene.FindRoom("Hall");
        // The script declares the room empty, so its walk graph is read from a file into slot 0
        // and then made the current one.
        if (!hall ||
            !ge_PathGraph_ReadFile((data + "Track02/gameplay/hall.map").c_str(), &hall->graphs[0]))
            return;
        hall->currentGraph = &hall->graphs[0];
        hero = scene.characters.Find("Hero");
        scene.mainCharacter = hero;
        for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c)) {
            // The tick loop calls Animate through entity without a test, so one character lacking
            // it fails the whole set-up.
            if (!c->entity)
                return;
            c->entity->SetState(GE_STATE_UNLOCKED, 1);
            if (c != hero)
                chasers.push_back(c);
        }
        // The hero by the Hall's east wall, the chasers on an arc 2 to 4 m west of him, some
        // behind the obstacle.
        starts.push_back({-60.0f, 450.0f});
        for (int k = 0; k < kChasers; ++k) {
            // The angle runs from 1.9 for k = 0 to 4.225 for k = 31. Its cosine is negative all
            // the way, which keeps every chaser's x below the hero's -60.
            const float a = 1.9f + 2.4f * k / kChasers;
            // k % 3 picks one of three rings: 0, 1 and 2 give 2, 3 and 4 before the scaling.
            const float r = (2.0f + 2.0f * (k % 3) / 2.0f) * 100.0f * ge_WorldScale * 0.45f;
            starts.push_back({-60.0f + r * std::cos(a), 450.0f + r * std::sin(a)});
        }
        ready = static_cast<int>(chasers.size()) == kChasers;
    }
    // Puts everybody back to the same beginning. Reseeding makes the random draws repeat, and
    // clearing state and knockFrames keeps a chaser from carrying the last round's action into the
    // new one.
    void Reset() {
        ge_RandomSeed(123456);
        hero->ResetPosition(starts[0].first, -200.0f, starts[0].second, 0);
        for (int k = 0; k < kChasers; ++k) {
            ge_Character *c = chasers[static_cast<size_t>(k)];
            c->ResetPosition(starts[k + 1].first, -200.0f, starts[k + 1].second, 0);
            c->state = GE_STATE_STANDING;
            c->knockFrames = 0;
        }
    }
};

// The library may enter a benchmark function several times while it settles the iteration count;
// the static keeps the loading to a single time.
Sample &TheSample() {
    static Sample sample;
    return sample;
}

void BM_ControlTick(benchmark::State &state) {
    Sample &s = TheSample();
    if (!s.ready) {
        state.SkipWithError("the sample did not load");
        return;
    }
    s.Reset();
    int ticks = 0, chasing = 0;
    for (auto _ : state) {
        ge_CharactersControl(s.scene);
        state.PauseTiming();
        for (ge_Character *c = s.scene.characters.First(); c; c = s.scene.characters.Next(c))
            c->entity->Animate(1);
        state.ResumeTiming();
        ge_CharactersAfterAnim(s.scene);
        state.PauseTiming();
        for (ge_Character *c : s.chasers)
            chasing += c->state == 10 || c->state == GE_STATE_WALK_TO ? 1 : 0;
        // Runs at ticks 300, 600 and so on, while the timer is still paused.
        if (++ticks % kTicksPerRound == 0)
            s.Reset();
        state.ResumeTiming();
    }
    // Average number of chasers per tick in one of the two counted states, from 0 to 32: a total
    // of 4800 over 300 ticks shows as 16. It tells whether the timed ticks really held a chase.
    state.counters["chasing"] =
        benchmark::Counter(static_cast<double>(chasing) / ticks, benchmark::Counter::kDefaults);
}
BENCHMARK(BM_ControlTick)->Unit(benchmark::kMicrosecond);

} // namespace
