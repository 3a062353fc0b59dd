// The session service's group handles: made and destroyed, their players and groups.

#include "game/session/net_service.h"
#include "game/session/net_service_local.h"

#include <mutex>

using namespace net;

// Wraps the session layer's groups in heap handles that fill a fixed table in the service.
// Creation finds a free slot, asks the layer for the group and enters the handle only after DP_OK;
// destruction undoes both. Membership calls run through GroupCall, which keeps the layer's answer
// as the thread's last result and converts it to a result code, while name and flag lookups go to
// the service by id. A handle points back at its service, so the service must outlive it.
NetGroup *NetGroup_Create(NetService *service, const char *name, uint32_t flags, int32_t *result) {
    // The failure code goes in first, so the early returns below need not touch result.
    if (result)
        *result = NET_CANTCREATEGROUP;
    if (!service || !service->play) {
        ge_NetService_Keep(DPERR_UNINITIALIZED);
        return nullptr;
    }
    if (service->groupHandleCount >= NetTableSize) {
        ge_NetService_Keep(DPERR_OUTOFMEMORY);
        return nullptr;
    }
    // The count check above guarantees a null entry, so the search needs no bound: with slots 0
    // and 1 taken and 2 empty it stops at 2. This holds only while groupHandleCount equals the
    // number of filled entries.
    int32_t slot = 0;
    while (service->groupHandles[slot])
        ++slot;
    NetGroup *g = new NetGroup{service, slot, 0};
    if (ge_NetService_Keep(service->play->CreateGroup(&g->id, name, nullptr, 0,
                                                      NetService_GroupFlags(flags))) != DP_OK) {
        delete g;
        return nullptr;
    }
    service->groupHandles[slot] = g;
    ++service->groupHandleCount;
    if (result)
        *result = NET_OK;
    return g;
}

void NetGroup_Destroy(NetGroup *group) {
    if (!group)
        return;
    NetService *s = group->service;
    if (s->play)
        ge_NetService_Keep(s->play->DestroyGroup(group->id));
    // The count drops only when the slot really holds this handle, which keeps it in step with the
    // table.
    if (s->groupHandles[group->slot] == group) {
        s->groupHandles[group->slot] = nullptr;
        --s->groupHandleCount;
    }
    delete group;
}

char *NetGroup_Name(NetGroup *group) {
    return group ? group->service->GroupName(group->id) : nullptr;
}

int32_t NetGroup_SetName(NetGroup *group, const char *name) {
    if (!group || !group->service->Play())
        return NET_CANTSETNAME;
    return ge_NetService_Keep(group->service->Play()->SetGroupName(group->id, name, 0)) == DP_OK
               ? NET_OK
               : NET_CANTSETNAME;
}

int32_t NetGroup_Flags(NetGroup *group, uint32_t *flags) {
    return group ? group->service->GroupFlags(group->id, flags) : NET_INVALIDPLAYER;
}

namespace {

// Runs call on the open connection. A null group is caught here before call reads group->id, so
// the lambdas need no check.
template <typename Call> int32_t GroupCall(NetGroup *group, Call call) {
    if (!group || !group->service->Play())
        return NET_INVALIDOBJECT;
    return NetService_ResultCode(ge_NetService_Keep(call(*group->service->Play())));
}

} // namespace

int32_t NetGroup_AddPlayer(NetGroup *group, uint32_t player) {
    return GroupCall(group, [&](DirectPlay &p) { return p.AddPlayerToGroup(group->id, player); });
}

// A null player is refused before its id is read, and before the group is looked at.
int32_t NetGroup_AddPlayer(NetGroup *group, NetPlayer *player) {
    return player ? NetGroup_AddPlayer(group, player->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_DeletePlayer(NetGroup *group, uint32_t player) {
    return GroupCall(group,
                     [&](DirectPlay &p) { return p.DeletePlayerFromGroup(group->id, player); });
}

int32_t NetGroup_DeletePlayer(NetGroup *group, NetPlayer *player) {
    return player ? NetGroup_DeletePlayer(group, player->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_AddGroup(NetGroup *group, uint32_t child) {
    return GroupCall(group, [&](DirectPlay &p) { return p.AddGroupToGroup(group->id, child); });
}

int32_t NetGroup_AddGroup(NetGroup *group, NetGroup *child) {
    return child ? NetGroup_AddGroup(group, child->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_DeleteGroup(NetGroup *group, uint32_t child) {
    return GroupCall(group,
                     [&](DirectPlay &p) { return p.DeleteGroupFromGroup(group->id, child); });
}

int32_t NetGroup_DeleteGroup(NetGroup *group, NetGroup *child) {
    return child ? NetGroup_DeleteGroup(group, child->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_Parent(NetGroup *group, uint32_t *parent) {
    // Starting at 0 means parent gets 0 when GroupCall returns without asking the layer.
    DPID p = 0;
    int32_t code = GroupCall(group, [&](DirectPlay &d) { return d.GetGroupParent(group->id, &p); });
    if (parent)
        *parent = p;
    return code;
}
