// A character's speech: the sentence queue, the sentence on the speech overlay with its
// recording, and the lip-sync and morph sequences while talking.

#include "game/audio/audio.h"
#include "game/core/ticks.h"
#include "game/core/units.h"
#include "game/people/character.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/menu_interface.h"
#include "game/state/scene.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Runs a character's talking from queue to screen. Say both queues a text and advances the
// sentence in progress, so it has to be called repeatedly while the character talks. When no
// sentence is running, or an interrupt is asked for, it takes the next text from the ring, draws
// it on the overlay and starts the recording's timing and the talking sequences. sentenceTicks
// above zero marks a running sentence, and EndSentence, StopTalking and EndSpeech bring it back to
// zero. All characters share one overlay surface, so one character's speech can hide another's.
constexpr int32_t kMinimumTicks = 210;

// The speech overlay of the current world, fetched once per world (the surface list forgets
// it when the world is cleared).
ge_Surface *overlay = nullptr;
uint64_t overlayWorld = 0; // the world's serial

ge_Surface *Overlay(ge_Character &c) {
    ge_World *world = c.scene ? c.scene->world : nullptr;
    if (!world)
        return nullptr;
    // The serial is stored before the lookup, so a world without this surface is searched once and
    // then keeps giving null until the world changes.
    if (world->serial != overlayWorld) {
        overlayWorld = world->serial;
        overlay = nullptr;
        if (ge_GetSurface(world, "overlay_saytextscreen", 10, &overlay)) {
            overlay->SetFont("font_base", -1.0f, -1.0f);
            overlay->SetScreenRect(1, 0.0f, 0.0f, 100.0f, 33.0f);
        }
    }
    return overlay;
}

// The open menu keeps the speech overlay hidden; the sentence shows again once it closes.
void ShowOverlay(ge_Character &c, int32_t on) {
    if (ge_Surface *o = Overlay(c))
        o->SetTextureFlag(0, on && !(c.scene && ge_Menu_IsOpen(*c.scene)));
}

ge_SpeechEntry *Entry(ge_Character &c) { return static_cast<ge_SpeechEntry *>(c.speechEntry); }

void FreeEntry(ge_Character &c) { ge_Speech_FreeEntrySample(Entry(c)); }

void Silent(ge_Character &c) {
    c.SelectLabialSequence(0);
    c.SelectMorphSequence(0);
}

// Film 0 is used for silence and film 1 for talking. A character without a face surface or without
// that film is left as it is.
void RestartFaceFilm(ge_Character &c, int32_t film) {
    if (c.faceSurface && c.films[film])
        c.faceSurface->StartFilm(c.films[film], 0, c.filmDividers[film]);
}

// With both indices at -1, the next (index + 1) % GE_SENTENCES gives slot 0.
void EmptyQueue(ge_Character &c) {
    c.sentenceCount = 0;
    c.sentenceHead = c.sentenceTail = -1;
}

// Ends only the running sentence. The queue is kept, so the next Say call goes on to the following
// text.
void EndSentence(ge_Character &c) {
    c.sentenceTicks = 0;
    Silent(c);
    RestartFaceFilm(c, 0);
    ShowOverlay(c, 0);
    FreeEntry(c);
}

// Ticks of a recording of frames audio frames.
int32_t SampleTicks(ge_Sound *s) {
    int32_t frequency = 0;
    const int32_t frames = ge_Sound_Length(s);
    // Returns -1 for an unknown length or frequency, which makes Say estimate the time from the
    // text. The frequency test also prevents a division by zero.
    if (frames < 0 || ge_Sound_Defaults(s, &frequency, nullptr, nullptr, nullptr) != 1 ||
        frequency <= 0)
        return -1;
    // Rounded up so a partial tick still counts: 33075 frames at 22050 Hz last 1.5 seconds, or 105
    // ticks if ge_SceneFps is 70.
    return static_cast<int32_t>(std::ceil(static_cast<double>(frames) / frequency * ge_SceneFps));
}

// Slot 0 is the silent sequence, slots 1 and 2 the talking ones. If slot 2 is filled, successive
// sentences alternate: a variant of 0 becomes 1, then 2, then 1 again. The cursor restarts at the
// beginning in either case.
void SelectSequence(ge_GenericArray *const *slots, ge_GenericArray *&current, int32_t &cursor,
                    int32_t &variant, int32_t talking) {
    int32_t index = 0;
    if (talking) {
        index = 1;
        if (slots[2]) {
            variant = variant == 1 ? 2 : 1;
            index = variant;
        }
    }
    current = slots[index];
    cursor = 0;
}

} // namespace

ge_Surface *ge_Character::SpeechOverlay() { return Overlay(*this); }

void ge_Character::SelectLabialSequence(int32_t talking) {
    SelectSequence(labialSequences, labialCurrent, labialCursor, labialTalking, talking);
}

void ge_Character::SelectMorphSequence(int32_t talking) {
    SelectSequence(morphSequences, morphCurrent, morphCursor, morphTalking, talking);
}

int32_t ge_Character::Say(const char *text, int32_t, int32_t interrupt, int32_t) {
    saidTick = ge_TickCounter + 1;
    Overlay(*this);
    // Repeating the running sentence, ignoring case, adds nothing, so a caller may pass the same
    // text on every call. Only the running sentence is compared, not the waiting ones. At most
    // GE_SENTENCES - 1 texts wait, which keeps the tail from wrapping onto the head's slot;
    // further texts are dropped.
    if (text && sentenceCount < GE_SENTENCES - 1 &&
        !(sentenceTicks > 0 && sentence && strcasecmp(sentence, text) == 0)) {
        sentenceTail = (sentenceTail + 1) % GE_SENTENCES;
        snprintf(sentences[sentenceTail], GE_SENTENCE_TEXT, "%s", text);
        ++sentenceCount;
    }
    if (sentenceTicks > 0 && !interrupt) {
        // The call that starts a sentence only draws it; the overlay becomes visible here, on the
        // following call.
        ShowOverlay(*this, 1);
        ge_SpeechEntry *e = Entry(*this);
        // With a recording, its playing state replaces the countdown, so the sentence lasts as
        // long as the sound does.
        if (e && e->sample)
            sentenceTicks = ge_Sound_IsPlaying(e->sample);
        else
            --sentenceTicks;
        if (sentenceTicks <= 0)
            EndSentence(*this);
    } else {
        if (sentenceCount <= 0) {
            EmptyQueue(*this);
            return 1;
        }
        sentenceHead = (sentenceHead + 1) % GE_SENTENCES;
        --sentenceCount;
        sentence = sentences[sentenceHead];
        // The previous entry's sample is freed before speechEntry is overwritten, while it can
        // still be reached.
        FreeEntry(*this);
        ge_SpeechEntry *e = nullptr;
        const char *shown = ge_Speech_GetLine(name, sentence, &e, 1);
        speechEntry = e;
        if (ge_Surface *o = Overlay(*this)) {
            o->FillRect(0.0f, 0.0f, 100.0f, 100.0f);
            o->PrintAt(15.0f, 1.0f, speakerColour, "%s", shown);
        }
        const int32_t sampleTicks = e && e->sample ? SampleTicks(e->sample) : -1;
        if (sampleTicks >= 0) {
            sentenceTicks = sampleTicks;
        } else {
            // At a speakingRate of 0.05 and ge_SceneFps of 70, 100 characters give 350 ticks,
            // while 40 give 140 and are raised to the minimum of 210.
            const int32_t ticks = static_cast<int32_t>(static_cast<float>(strlen(shown)) *
                                                       speakingRate * ge_SceneFps);
            sentenceTicks = ticks < kMinimumTicks ? kMinimumTicks : ticks;
        }
        SelectLabialSequence(1);
        SelectMorphSequence(1);
        RestartFaceFilm(*this, 1);
        // Only the main character silences the others. Their EndSpeech also hides the shared
        // overlay, which this character's next Say call shows again.
        if (scene && scene->mainCharacter == this)
            for (ge_Character *o = scene->characters.First(); o; o = scene->characters.Next(o))
                if (o != this)
                    o->EndSpeech(0);
    }
    ge_Game &game = ge_GetGame();
    // The skip key cuts a sentence unless a cut-scene, a door opening or a film ran in the
    // previous tick (their own skip takes it), or while the main character is in a dialog.
    const bool inDialog = scene && scene->mainCharacter && scene->mainCharacter->currentDialog;
    if (game.skipRequest && sentenceTicks > 0 && (!game.playedLastTick || inDialog)) {
        // The request is consumed, so one key press cuts one sentence and not the next one as
        // well.
        game.skipRequest = 0;
        EndSentence(*this);
    }
    return 1;
}

// Unlike EndSentence, this also drops the waiting texts and wipes the overlay's contents.
void ge_Character::StopTalking() {
    EmptyQueue(*this);
    sentenceTicks = 0;
    Silent(*this);
    RestartFaceFilm(*this, 0);
    FreeEntry(*this);
    if (ge_Surface *o = Overlay(*this)) {
        o->FillRect(0.0f, 0.0f, 100.0f, 100.0f);
        o->SetTextureFlag(0, 0);
    }
}

// A nonzero keep leaves the overlay's visibility as it is. The face film is not restarted here,
// unlike in StopTalking.
void ge_Character::EndSpeech(int32_t keep) {
    EmptyQueue(*this);
    sentenceTicks = 0;
    if (!keep)
        ShowOverlay(*this, 0);
    FreeEntry(*this);
    Silent(*this);
}
