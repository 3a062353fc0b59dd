// Where materials meet the rest of the engine: the reader of the "Material" block of the scene
// language, which finds or makes the material by the block's name in the scene's render
// interface and leaves the words inside the braces to e3dMaterial::ReadScript
// (engine/objects/material_script.cpp); the services the material and texture code asks for,
// and the finders of the dispatcher.

#include "engine/readers/material_reader.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/core/search_path.h"
#include "engine/language/parser.h"
#include "engine/objects/material.h"
#include "engine/render/effects.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"

#include <mutex>
#include <set>
#include <string>

namespace {

e3dMaterial *AsMaterial(e3dNamedObject *node) {
    return node ? dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node)) : nullptr;
}

// A texture named in a parsed text is looked for in the data folder current then; one named
// in a file, beside the file.
const char *CurrentPath(e3dScene *scene) {
    const char *base = e3dPath_BaseDir();
    if (e3dParser_InText() && base[0]) {
        static std::mutex lock;
        static std::set<std::string> folders; // kept: textures point into it
        std::lock_guard<std::mutex> g(lock);
        return folders.insert(base).first->c_str();
    }
    return scene && scene->currentPath ? scene->currentPath->directory : nullptr;
}

std::int32_t MaterialNumber(e3dScene *scene, const char *name) {
    RI *ri = scene ? scene->ri[0] : nullptr;
    if (!ri || !name)
        return -1;
    std::int32_t n = 0;
    for (e3dNamedObject *node = ri->materials.head; node; node = node->next, ++n)
        if (e3dName_Compare(node->name, name) == 0)
            return n;
    return -1;
}

e3dMaterial *MaterialAt(std::int32_t n) {
    RI *ri = e3dCurrentScene && e3dCurrentScene->currentRI ? e3dCurrentScene->currentRI
                                                           : e3dCurrentRI;
    return ri ? AsMaterial(e3dObjectList_At(&ri->materials, n)) : nullptr;
}

std::int32_t EffectNumber(const char *name) {
    std::int32_t n = 0;
    for (e3dNamedObject *node = e3dEffectRegistry.head; node; node = node->next, ++n)
        if (e3dName_Compare(node->name, name) == 0)
            return n;
    return -1;
}

void SetUserEffectState(e3dScene *scene, const char *material, std::int32_t value) {
    RI *ri = scene ? scene->ri[0] : nullptr;
    e3dMaterial *m = ri ? AsMaterial(ri->FindMaterial(material)) : nullptr;
    if (m && m->texture)
        m->texture->userEffectState = value;
}

// "Material name { ... }": the material is found or made in interface 0's list.
std::int32_t ReadMaterialBlock(e3dParseContext *context, const char *, const char *name) {
    e3dScene *scene = context->scene;
    RI *ri = scene ? scene->ri[0] : nullptr;
    if (!ri)
        return 0;
    std::string prefixed = scene->PrefixedName(name);
    e3dMaterial *m = AsMaterial(ri->FindMaterial(prefixed.c_str()));
    bool existed = m != nullptr;
    if (!m) {
        e3dObject *made = ri->NewMaterial();
        m = dynamic_cast<e3dMaterial *>(made);
        if (!m) {
            delete made;
            osi_ErrorLog("e3d: Material %s: this render interface makes no materials",
                         prefixed.c_str());
            return 0;
        }
        e3dName_Set(m->name, prefixed.c_str());
        m->kind = e3dTAG_MATERIAL;
        m->flags |= (scene->defaultMaterialFlags & 0xFFFF) << 16;
        e3dObjectList_Append(&ri->materials, m);
    }
    if (!m->ReadScript(scene, context->stream))
        return 0;
    if (existed && (scene->flags & e3dSCENE_PREPARED))
        m->Define();
    return 1;
}

} // namespace

void e3dMaterials_Start() {
    e3dMaterialHooks.currentPath = CurrentPath;
    e3dMaterialHooks.materialNumber = MaterialNumber;
    e3dMaterialHooks.materialAt = MaterialAt;
    e3dMaterialHooks.effectNumber = EffectNumber;
    e3dParserHooks.setUserEffectState = SetUserEffectState;
    e3dSceneLanguage_SetReader("Material", ReadMaterialBlock);
}
