// The base render interface: stubs for the device operations, real work for resources,
// updates and the scene forwarders.

#include "engine/render/ri.h"

#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/objects/object_kinds.h"
#include "engine/render/effects.h"
#include "engine/render/pixmap.h"

#include <cmath>
#include <cstdlib>

// The device-free behaviour that subclasses inherit, together with the pointers to the current,
// default and null interface. Objects live on three linked lists inside the RI; ShareResources
// copies two of those list headers and sets a flag, and FreeResources reads that flag to leave
// another interface's objects alone. The scene forwarders all go through WithCurrent, which swaps
// scene->currentRI around one call. The two functions at the end gather a scene's interfaces
// without repeats and release what they hold when the scene is freed.
RI *e3dCurrentRI;
RI *e3dDefaultRI;
RI *e3dNullRI;

namespace {

// Releases and frees every object of an RI list and empties its header.
void FreeList(e3dObjectList *list) {
    // The head is read again on every turn because Unlink moves it. The node is unlinked while it
    // is still alive and destroyed last.
    while (e3dNamedObject *node = list->head) {
        e3dObject_Release(node);
        e3dObjectList_Unlink(list, node);
        e3dObject_Destroy(node);
    }
    e3dObjectList_Forget(list);
    *list = e3dObjectList{};
}

} // namespace

RI::RI()
    : magic(0), camera(nullptr), textures{}, materials{}, pixmaps{}, effectAccumulator(0.0f),
      effectSet(nullptr), deviceRecords(nullptr), display(nullptr), attachedDisplay(nullptr),
      stateValue1(0),
      stateValue2(0), groupDepth{4096.0f, 4096.0f}, groupDepthInv{1.0f / 4096.0f, 1.0f / 4096.0f} {
    // These two fields are inherited, so they cannot stand in the initialiser list above.
    kind = 0;
    flags = 0;
}

// Only the effect set is deleted here. The objects on the three lists go through FreeResources,
// which this destructor does not call.
RI::~RI() { delete effectSet; }

e3dObject *RI::FindMaterial(const char *name) {
    if (!name)
        return nullptr;
    for (e3dNamedObject *n = materials.head; n; n = n->next)
        if (e3dName_Compare(n->name, name) == 0)
            return e3dObject_FromHeader(n);
    return nullptr;
}

e3dWord RI::Reserved1(e3dWord, e3dWord, e3dWord, e3dWord) { return 0; }

// Both interfaces then reach the same nodes through separate headers, so an index built later on
// the other one is not seen here: build it before sharing. This interface's own two headers are
// overwritten, not freed, and its pixmaps stay its own.
RI *RI::ShareResources(RI *other) {
    if (!other || other == this)
        return this;
    textures = other->textures;
    materials = other->materials;
    flags |= e3dRI_SHARED_LISTS;
    return this;
}

// PrepareInterface takes 0 as a failure and stops preparing the scene, so a subclass has to
// override this to be prepared.
std::int32_t RI::EndDefineMaterials(e3dScene *) { return 0; }

std::int32_t RI::Prepare(e3dScene *) { return 1; }

// One common bit is enough: flags 0x10000 tested with 0x10004 gives 1.
std::int32_t RI::TestFlags(std::uint32_t bits) { return (flags & bits) ? 1 : 0; }

// Other types fall through without effect, among them the 10 and 11 that RenderingPipeline sends.
void RI::SetState(std::int32_t type, e3dWord value, std::int32_t, std::int32_t, std::int32_t) {
    if (type == e3dRI_STATE_VALUE_1)
        stateValue1 = e3dWord_Int(value);
    else if (type == e3dRI_STATE_VALUE_2)
        stateValue2 = e3dWord_Int(value);
}

e3dWord RI::Reserved12(e3dWord, e3dWord, e3dWord, e3dWord) { return 0; }
void RI::Reserved13(e3dWord, e3dWord, e3dWord) {}
e3dWord RI::Reserved14(e3dWord) { return 0; }
void RI::Present(std::int32_t) {}
void *RI::LockDisplay(std::int32_t) { return nullptr; }
void RI::UnlockDisplay(std::int32_t) {}
void RI::BeginFrame() {}
void RI::EndFrame() {}

void RI::FreeResources() {
    // Freeing the shared nodes through a second header would destroy them twice.
    if (flags & e3dRI_SHARED_LISTS)
        return;
    // Effects first: a playing film lets go of its texture before the texture goes.
    e3dEffects_CloseAll(this);
    // Materials point at textures and textures at pixmaps, so the lists are freed in that
    // direction.
    FreeList(&materials);
    FreeList(&textures);
    FreeList(&pixmaps);
}

char **RI::QueryDevices(std::int32_t *) { return nullptr; }
e3dList *RI::GetDeviceRecords() { return nullptr; }
// The call is virtual, so a subclass that overrides only SelectDevice gets selection by index as
// well.
std::int32_t RI::SelectDeviceByIndex(std::int32_t index) { return SelectDevice(nullptr, index); }
RI *RI::Self(e3dWord) { return this; }
std::int32_t RI::SelectDevice(const char *, std::int32_t) { return 0; }

// Either pointer may be null. The -1 means the amount is not known, and e3dScene::Prepare logs it
// as it stands.
std::int32_t RI::GetTextureMemory(std::int32_t *total, std::int32_t *free, e3dWord) {
    if (total)
        *total = -1;
    if (free)
        *free = -1;
    return -1;
}

// The mesh and camera records are not built into the engine yet, so the base interface makes
// none of them; their issues fill these in.
e3dObject *RI::NewPixmap(std::int32_t kind) { return e3dPixmap_New(this, kind); }
// The new material is on no list yet, so the caller owns it until it appends it, as
// CopyMainMaterials does, or deletes it.
e3dObject *RI::NewMaterial() { return new e3dMaterial; }
e3dObject *RI::NewMesh() { return nullptr; }
e3dObject *RI::NewCamera() { return nullptr; }

std::int32_t RI::AttachDisplay(giWindow *) { return 0; }
e3dWord RI::Reserved32(e3dWord) { return 0; }
std::int32_t RI::SetTarget(e3dObject *) { return 0; }
e3dWord RI::Reserved34(e3dWord, e3dWord, e3dWord) { return 0; }
e3dWord RI::Reserved35(e3dWord, e3dWord, e3dWord, e3dWord) { return 0; }

std::int32_t RI::DefineTexture(e3dScene *scene, e3dObject *material, e3dObject *texture) {
    // A null or an object of another class gives null here and skips the sub-texture branch; a
    // non-null one still reaches DefineSingleTexture.
    auto *t = dynamic_cast<e3dTexture *>(texture);
    if (t && t->subTextures) {
        e3dSubTextures *sub = t->subTextures;
        // A negative result means failure. The record's contents are then freed first and the
        // record itself after them, with std::free, so it has to come from the C allocator.
        if (e3dTexture::MakeSubTextures(sub, this, scene, material, t) < 0) {
            sub->Free();
            std::free(sub);
            // A record that cannot be cut leaves a plain texture.
            if (t->subTextures == sub) {
                // Cleared before the texture is defined, so nothing reaches the freed record. If
                // the texture already holds a different record by now, that one is kept.
                t->subTextures = nullptr;
                DefineSingleTexture(scene, material, texture);
            }
        }
        return 1;
    }
    if (texture)
        DefineSingleTexture(scene, material, texture);
    // The result of DefineSingleTexture is not passed on: callers get 1 even when it gave 0.
    return 1;
}

std::int32_t RI::DefineSingleTexture(e3dScene *, e3dObject *, e3dObject *) { return 0; }
e3dObject *RI::FindTexture(const char *) { return nullptr; }

namespace {

// Runs fn with ri as the scene's current interface and puts the previous one back.
template <class Fn> auto WithCurrent(e3dScene *scene, RI *ri, Fn fn) {
    // Saving the old value lets these calls nest: an inner one puts back the interface of the
    // outer one.
    RI *previous = scene->currentRI;
    scene->currentRI = ri;
    // The result is held while the interface is put back, so fn must return a value.
    auto result = fn();
    scene->currentRI = previous;
    return result;
}

} // namespace

std::int32_t RI::SceneUpdate(e3dScene *scene, float step, const e3dFrameCallbacks *callbacks) {
    if (!scene)
        return 0;
    return WithCurrent(scene, this, [&] { return scene->Update(step, callbacks); });
}

std::int32_t RI::SceneRender(e3dScene *scene, e3dObject *cam, std::int32_t pass) {
    if (!scene)
        return 0;
    return WithCurrent(scene, this, [&] { return scene->Render(cam, pass); });
}

std::int32_t RI::ScenePipeline(e3dScene *scene, std::int32_t pass) {
    if (!scene)
        return 0;
    return WithCurrent(scene, this, [&] { return scene->RunPipeline(this, pass); });
}

void RI::SceneBackPixmaps(e3dScene *scene) {
    if (scene)
        WithCurrent(scene, this, [&] {
            scene->DrawBackPixmaps();
            // A dummy value, because WithCurrent cannot store a void result.
            return 0;
        });
}

void RI::SceneFrontPixmaps(e3dScene *scene) {
    if (scene)
        WithCurrent(scene, this, [&] {
            scene->DrawFrontPixmaps();
            return 0;
        });
}

giWindow *RI::OpenWindow(e3dWord, std::int32_t, std::int32_t, std::int32_t, std::int32_t, void *) {
    return nullptr;
}

giWindow *RI::OpenScreen(e3dWord, std::int32_t, std::int32_t, std::int32_t, void *) {
    return nullptr;
}

// Empty slots are skipped, so a position in out is not a slot number. With A and B in the first
// two slots, the others empty and B and C on the list, out gets A, B, C and the result is 3.
int e3dScene_CollectRIs(e3dScene *scene, RI **out, int max) {
    int n = 0;
    auto add = [&](RI *ri) {
        // Once out is full, further interfaces are dropped without a sign to the caller.
        if (!ri || n >= max)
            return;
        for (int i = 0; i < n; ++i)
            if (out[i] == ri)
                return;
        out[n++] = ri;
    };
    if (!scene)
        return 0;
    for (RI *ri : scene->ri)
        add(ri);
    for (e3dNamedObject *node = scene->renderInterfaces.head; node; node = node->next)
        add(static_cast<RI *>(e3dObject_FromHeader(node)));
    return n;
}

void e3dScene_FreeRIResources(e3dScene *scene) {
    // The same capacity as kMaxInterfaces in scene preparation. Keep the two equal, so that every
    // interface that was prepared is also freed.
    RI *all[E3D_RI_SLOTS + 8];
    int n = e3dScene_CollectRIs(scene, all, E3D_RI_SLOTS + 8);
    // A null scene gives n = 0, so the loop body never touches it. As out has no repeats, each
    // interface is freed once.
    for (int i = 0; i < n; ++i) {
        all[i]->FreeResources();
        // An interface outlives the scene: it forgets the scene's camera it last had.
        for (e3dNamedObject *c = scene->cameras.head; c; c = c->next)
            if (all[i]->camera == static_cast<e3dObject *>(c))
                all[i]->camera = nullptr;
    }
}
