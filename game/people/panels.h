#pragma once
// Speech panels and speech icons: flat sprites the scene file declares ("SpeechPanel:" and
// "SpeechIcon:", a row of words each) and that become an engine material, sprite and body
// each once the scene is loaded; the change of place, the inventory ring and the speech
// display attach or flag them. Program-wide tables, emptied at every world reset. Game thread
// only.

#include <cstdint>

class e3dTokenStream;
class ge_Scene;
class ge_NodeHandle;

constexpr int32_t GE_PANELS_MAX = 8;
constexpr int32_t GE_ICONS_MAX = 16;

// One record of a table.
struct ge_PanelRecord {
    char name[32];
    char second[32];
    float rect[4];
    char folder[256];
    char material[256];
    ge_NodeHandle *entity; // the record's body ("spanspr_panel%d" or "spanspr_Icon%d")
};

struct ge_PanelTable {
    int32_t count;
    ge_PanelRecord records[GE_ICONS_MAX];
};
extern ge_PanelTable ge_Panels;
extern ge_PanelTable ge_Icons;

// Empty the table.
void ge_Panels_Reset();
void ge_Icons_Reset();
// One record from the stream: name, second name, four numbers, folder, material text. The last
// token's read result (negative when the row ends early; the record is then dropped). A full
// table logs an error line and reads the row without keeping it.
int32_t ge_Panels_Read(e3dTokenStream &stream);
int32_t ge_Icons_Read(e3dTokenStream &stream);
// Every record turned into an engine material, sprite and body of the scene's world.
void ge_Panels_Create(ge_Scene &scene);
void ge_Icons_Create(ge_Scene &scene);
// Every record gets its body's entity of the scene's world (null until the world has wrapped
// it): the last step of the lip-sync binding (ge_Scene::BindLabialInfo). Attaching and
// flagging bind again, so a record never keeps another world's entity.
void ge_Panels_Bind(ge_Scene &scene);
void ge_Icons_Bind(ge_Scene &scene);
// Every record's entity into the render sets; with keep 0 also hidden (state 2 on).
void ge_Panels_Attach(ge_Scene &scene, int32_t keep);
void ge_Icons_Attach(ge_Scene &scene, int32_t keep);
// Every icon's entity hidden (state 2 on).
void ge_Icons_Flag(ge_Scene &scene);
