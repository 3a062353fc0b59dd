#pragma once
// Engine-side entry points of bodies: making a body in a scene, the scene-language block
// reader and the scene update's animation hook. Game thread only.

#include "engine/abi/body_layout.h"
#include "engine/language/parser.h"

#include <cstdint>

// A new body named name (cut to 31 characters) appended to the scene's body list, with the
// scene's default body flags and user tag. Null when memory runs out or scene is null.
e3dBody *e3dScene_NewBody(e3dScene *scene, const char *name);

// The scene object named name, made into a node of body (mesh, then camera, then light); a
// flesh mesh records the body as its own. Null after the error line
// "R_Body(%s): Cannot find %s as valid object".
e3dController *e3dScene_LinkBodyObject(e3dScene *scene, e3dBody *body, const char *name,
                                       const char *subName);

// The "Body" block reader: the body of that name (with the scene's prefix), made when the
// scene has none, then its block. 1, or 0 when the block fails.
std::int32_t e3dBody_BlockReader(e3dParseContext *context, const char *word, const char *name);

// BuildTables of every body of the scene. 1, or 0 after the error line
// "e3d: Error Preparing Scene, building animation tables".
std::int32_t e3dBody_BuildSceneTables(e3dScene *scene);

// Installs the body block reader and the scene update's animation hook.
void e3dBody_Install();

// Appends an animation or sequence record at the tail of its list.
template <class T> void e3dRecordList_Append(e3dRecordList<T> &list, T *record) {
    record->prev = list.tail;
    record->next = nullptr;
    if (list.tail)
        list.tail->next = record;
    else
        list.head = record;
    list.tail = record;
    ++list.count;
}
