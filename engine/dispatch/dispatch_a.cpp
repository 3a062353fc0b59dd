// e3dDoA_: body cloning and pixmap blits by character code.

#include "engine/bodies/body_clone.h"
#include "engine/dispatch/dispatch_local.h"
#include "engine/dispatch/pixmap_ops.h"

e3dWord e3dDispatch_DoA(std::int32_t ch, const e3dWord (&a)[E3D_DOA_ARGS + 1]) {
    switch (ch) {
    case e3dDOA_CLONE_BODY:
        // a9 scene, a10 body, a13 new name or null, a14 prefix.
        return e3dBody_CloneOperation(a);
    case e3dDOA_CLEAR:
    case e3dDOA_BLIT:
    case e3dDOA_FIT:
        return e3dPixmap_OperationA(ch, a);
    default:
        return 0;
    }
}
