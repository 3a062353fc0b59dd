#pragma once
// Small records the world record owns, makes and frees, whose methods live with the subsystem
// they serve: the air density and gravity of the scene (read by the vehicle physics,
// game/vehicle/environment.cpp) and the combat judge (with the characters' statistics,
// game/people/stats.cpp). Game thread only.

#include <cstdint>

class ge_Character;
class ge_Scene;
struct ge_BlockSource;

// ge_Environment, the air density and gravity of a scene, one record per scene (the scene's
// environment slot), read from the scene file's "Enviroment" block.
class ge_Environment {
public:
    // Reads "AirDensity:" and "Gravity:" up to the block's end; other tokens are skipped.
    // Returns 1 (game/vehicle/environment.cpp).
    int32_t Read(const ge_BlockSource &source);

    float airDensity = 1.225f; // kg per cubic metre
    float gravity = 14.0f;     // metres per second squared
};

// The world's combat judge: it compares two characters after a fight and carries the game
// frame's work screen. The scene reset makes it anew.
class ge_CombatJudge {
public:
    explicit ge_CombatJudge(ge_Scene *world) : world(world) {}
    virtual ~ge_CombatJudge() = default;
    // The stronger of two characters by their statistics totals, remembered; null when one is
    // missing (or has no statistics) or on a draw, which gives both OnDraw. Not virtual: the
    // scene reset that makes the judge would otherwise link the statistics' code.
    ge_Character *Judge(ge_Character *a, ge_Character *b);
    // The game frame's hook: does nothing.
    void Frame() {}
    // While the main character's work end frame (start_work) is set: "work.bmp" shown until
    // the tick counter passes it (then the end frame is 0), the key state cleared; 1. Else 0.
    int32_t UpdateWorkScreen();

    uint32_t spare = 0;
    ge_Scene *world;
    ge_Character *stronger = nullptr;
    uint32_t spare2[3] = {};
};

// The world's block, made for the scene (the scene reset's factory); null when memory runs
// out. The caller owns it.
ge_CombatJudge *ge_NewExtraProps(ge_Scene *scene);
