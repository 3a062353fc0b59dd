// The dispatcher's operations on bodies, animations and sequences.

#include "engine/dispatch/body_ops.h"

#include "base/core/osi_log.h"
#include "engine/abi/ops.h"
#include "engine/bodies/body.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/objects/mesh.h"

namespace {

// The body at an address the game handed in, or null (logged) when it is none.
e3dBody *KnownBody(e3dWord word) {
    void *address = e3dWord_Ptr<void>(word);
    // dynamic_cast reads the object's type data, so the address must pass the liveness test first;
    // a live object of another class also gives null.
    e3dBody *body = e3dObject_IsLive(address)
                        ? dynamic_cast<e3dBody *>(static_cast<e3dObject *>(address))
                        : nullptr;
    if (!body)
        osi_ErrorLog("e3d: %p is no body", address);
    return body;
}

// Takes the scene from a[1] and the mesh from a[4]; the new body bears the mesh's name. The result
// is the body's address, or 0 on failure.
e3dWord NewBody(const e3dWord *a) {
    e3dScene *scene = e3dScene_Known(e3dWord_Ptr<void>(a[1]));
    e3dMesh *mesh = e3dMesh_Known(e3dWord_Ptr<void>(a[4]));
    if (!scene || !mesh)
        return 0;
    e3dBody *body = e3dScene_NewBody(scene, mesh->name);
    if (!body)
        return 0;
    // A body that fails to link is taken out of the scene again, so the caller gets 0 and the
    // scene keeps no half-linked entry.
    if (!body->LinkObject(scene, false, {}, {}, mesh->name, "NULL")) {
        scene->RemoveBody(body);
        return 0;
    }
    // The set and the caller both get the address of the e3dObject part. KnownBody casts a bare
    // address back to e3dObject, so handing out the e3dBody address could break that cast.
    scene->bodySet.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(body)));
    return e3dWord_FromPtr(static_cast<e3dObject *>(body));
}

} // namespace

e3dWord e3dBody_Operation(std::int32_t op, const e3dWord *a) {
    switch (op) {
    case e3dDO_NEW_BODY:
        return NewBody(a);
    case e3dDO_BUILD_TABLES:
        // This operation has its body in a[4], so it is handled before the shared lookup of a[1]
        // below.
        if (e3dBody *body = KnownBody(a[4]))
            body->BuildTables();
        return 1;
    default:
        break;
    }
    e3dBody *body = KnownBody(a[1]);
    switch (op) {
    case e3dDO_PLAY_ANIMATION:
        if (body) {
            const char *name = e3dWord_Ptr<const char>(a[3]);
            // A name in a[3] wins; the number in a[2] counts only when the name is null.
            if (name)
                body->PlayAnimation(name, -1.0f);
            else
                body->PlayAnimationNumber(e3dWord_Int(a[2]), -1.0f);
        }
        return 1;
    case e3dDO_PLAY_SEQUENCE:
        if (body) {
            const char *name = e3dWord_Ptr<const char>(a[3]);
            float *counter = e3dWord_Ptr<float>(a[4]);
            if (name)
                body->PlaySequence(name, counter);
            else
                body->PlaySequenceNumber(e3dWord_Int(a[2]), counter);
        }
        return 1;
    case e3dDO_RUN_PATH_SEQUENCE:
        // Among the operations sharing the a[1] lookup, only this one answers 0 for a bad body;
        // the others skip their work and answer 1.
        if (!body)
            return 0;
        return e3dWord_FromInt(body->RunPathSequence(
            e3dWord_Int(a[8]), e3dWord_Ptr<const e3dVector>(a[3]), e3dWord_Int(a[9])));
    case e3dDO_SCALE_ANIMATIONS:
        if (body && e3dWord_Ptr<const e3dVector>(a[4]))
            body->ScaleAnimations(*e3dWord_Ptr<const e3dVector>(a[4]));
        return 1;
    case e3dDO_ANIMATE:
        // A count of 3 makes three steps of 1.0; zero or a negative count makes none.
        if (body)
            for (std::int32_t i = 0, n = e3dWord_Int(a[2]); i < n; ++i)
                body->Animate(1.0f, true);
        return 1;
    default:
        return 1;
    }
}
