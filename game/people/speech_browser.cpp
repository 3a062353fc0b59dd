// The speech test browser: steps through every registered line with the arrow keys.

#include "game/people/speech_browser.h"

#include "game/audio/audio.h"
#include "game/core/keys.h"
#include "game/people/character.h"
#include "game/speech/speech.h"
#include "game/state/scene.h"
#include "game/wrappers/surfaces.h"

namespace {

// Says the registered speech lines one by one on arrow presses, keeping its place in one shared
// record. The stored line index is the line to say next, one past the last said, so moving forward
// needs no arithmetic. A step polls the keys, moves the place, frees a used sample and then has
// the speaker's character talk.
constexpr int kRight = 205, kLeft = 203, kUp = 200, kDown = 208; // DirectInput codes

struct Browser {
    bool active = true;
    int32_t speaker = 0;
    int32_t line = 0;
    bool before[256] = {};
} browser;

// Reports only the change from up to down, so a held key counts once. Each call updates the
// remembered state, so the step polls all four keys before it tests active.
bool Pressed(int code) {
    const bool down = (ge_KeyState[code] & GE_KEY_DOWN) != 0;
    const bool pressed = down && !browser.before[code];
    browser.before[code] = down;
    return pressed;
}

bool InUse(int32_t i) {
    const ge_SpeechSpeaker *s = ge_Speech_Speaker(i);
    return s && s->name[0];
}

} // namespace

void ge_SpeechTest_Start() {
    browser.active = true;
    browser.speaker = 0;
    browser.line = 0;
}

int32_t ge_SpeechTest_Step(ge_Scene &scene) {
    bool change = false;
    if (Pressed(kRight))
        change = true;
    if (Pressed(kLeft)) {
        // With 5 stored, entry 4 was said last, so 3 says the one before it; 1 or 0 gives the
        // first line.
        browser.line = browser.line >= 2 ? browser.line - 2 : 0;
        change = true;
    }
    if (Pressed(kUp)) {
        if (InUse(browser.speaker + 1)) {
            ++browser.speaker;
            browser.line = 0;
        }
        change = true;
    }
    if (Pressed(kDown)) {
        if (InUse(browser.speaker - 1)) {
            --browser.speaker;
            browser.line = 0;
        }
        change = true;
    }
    if (!change || !browser.active)
        return 0;
    ge_SpeechSpeaker *s = ge_Speech_Speaker(browser.speaker);
    // After a right press this is the entry said last; index 0 has none before it.
    if (browser.line > 0 && browser.line - 1 < s->count) {
        ge_SpeechEntry &e = s->lines[browser.line - 1];
        if (e.sample) {
            ge_Sound_Free(e.sample);
            delete e.sample;
            e.sample = nullptr;
        }
    }
    // Past the last line the next speaker begins; without one, steps return 0 until Start is
    // called again.
    if (browser.line >= s->count) {
        ++browser.speaker;
        browser.line = 0;
        if (!InUse(browser.speaker)) {
            browser.active = false;
            return 0;
        }
        s = ge_Speech_Speaker(browser.speaker);
    }
    const char *text = s->lines[browser.line].text;
    // A speaker without a character of its name has nobody to say the line.
    if (ge_Character *c = scene.characters.Find(s->name)) {
        c->StopTalking();
        c->Say(text);
        if (ge_Surface *o = c->SpeechOverlay())
            o->PrintAt(5.0f, 60.0f, c->speakerColour, "%s: \"%s\"", c->name,
                       ge_Speech_GetLine(s->name, text, nullptr, 0));
    }
    return ++browser.line;
}
