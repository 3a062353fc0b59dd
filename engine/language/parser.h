#pragma once
// The engine's scene language: object blocks ("Mesh name { ... }") handed to the block reader
// of their kind, and scene-wide words. Readers of the object kinds register here as the
// engine grows; a block of a known kind without a reader is skipped whole with a log line.
// Words the parser does not know go to the caller's word callback, then to the physics
// environment, and are never errors. Game thread (or the process-mode thread) only.

#include "engine/abi/scene_layout.h"

#include <cstdint>

class e3dTokenStream;

// What a block reader gets: the scene, the stream positioned after the object's name, the
// body that holds the sensor sets that follow (SensorSetHolder), and the caller's callback.
struct e3dParseContext {
    e3dScene *scene;
    e3dTokenStream *stream;
    e3dObject *holder;
    e3dScriptWordFn callback;
};

// Reads the braced block of one object after its kind word and name (the name token as
// written: the reader cuts it to 31 characters and puts the scene's prefix before it where
// its kind takes one). 1, or 0 when the block is bad, which ends parsing with 0.
using e3dBlockReaderFn = std::int32_t (*)(e3dParseContext *context, const char *word,
                                          const char *name);

// Object words that take a name and a block, in the parser's test order.
#define E3D_OBJECT_WORDS                                                                           \
    "Material", "Mesh", "Sprite", "Particles", "Camera", "Light", "Body", "SensorSet", "Pixmap",   \
        "Texmap", "Screenmap", "TextureMap", "font"

// Installs (or with null removes) the reader of an object word (case ignored). False for a
// word that is not an object word.
bool e3dSceneLanguage_SetReader(const char *word, e3dBlockReaderFn reader);
e3dBlockReaderFn e3dSceneLanguage_Reader(const char *word);

// Reads the braced block that follows, with every nested block, and drops it. True when its
// closing brace was found; false at the end of the stream or when no "{" follows (then the
// token after the name is put back when the stream allows).
bool e3dSceneLanguage_SkipBlock(e3dTokenStream *stream);

// True while the innermost scene parse reads a text rather than a file.
bool e3dParser_InText();

// Work of later parts that scene-wide words call; a null hook logs once and the word's
// arguments are still read.
struct e3dParserHooksT {
    // The physics environment's word handler, after the caller's callback.
    void (*environmentWord)(e3dScene *scene, e3dTokenStream *stream, const char *word);
    void (*resetParticles)(e3dScene *scene);
    // 1, or 0 when the mesh fails to prepare.
    std::int32_t (*prepareMesh)(e3dScene *scene, e3dObject *mesh);
    void (*cloneBody)(e3dScene *scene, const char *source, const char *newName, const char *prefix);
    void (*blendMesh)(e3dScene *scene, const char *target, const char *first, const char *second,
                      float factor);
    void (*setUserEffectState)(e3dScene *scene, const char *material, std::int32_t value);
    // Appends the texture-list pixmap to the back (front = false) or front pixmap list.
    void (*addScenePixmap)(e3dScene *scene, const char *name, bool front);
    void (*shellOpen)();
    void (*shellClose)();
};
extern e3dParserHooksT e3dParserHooks;

// What the words "PrepareScene" and "background_color:" do to the scene and its main render
// interface: e3dScene::Prepare, and the interface's clear colour (channels 0..255) when it has
// one. Making a scene sets them (engine/scene/scene_life.cpp), so every scene parsed has them; a
// null hook logs once.
struct e3dSceneWordHooksT {
    std::int32_t (*prepare)(e3dScene *scene);
    void (*setClearColour)(e3dScene *scene, std::int32_t r, std::int32_t g, std::int32_t b);
};
extern e3dSceneWordHooksT e3dSceneWordHooks;

// The engine's own word callback (operation 27, the process mode): "log" appends
// "log: %s\n" with the next token to the log buffer, "shell_open" and "shell_close" open and
// close the process-mode shell.
void e3dScriptCallback(e3dScene *scene, e3dTokenStream *stream, const char *word);
// The buffer "log" appends to and its size in bytes. Null or size 0: nothing is written. The
// caller keeps the buffer alive; setting it to "" (first byte 0) starts it over.
void e3dScriptCallback_SetLogBuffer(char *buffer, std::int32_t size);
