// The session service's player handles: made and destroyed, their names, data, capabilities
// and messages.

#include "game/session/net_service.h"
#include "game/session/net_service_local.h"

#include <mutex>

using namespace net;

// Makes local player handles in the service's table and carries out their naming, sending and
// receiving through the session layer. Creation gives each player its own event, which the layer
// receives with the new player, and destruction gives up the event along with the slot. Table,
// handler and buffer changes take the service's handle lock, because the receive thread works with
// the same handles. Layer answers pass through ge_NetService_Keep, so the exact reason stays
// readable after a coarse result code.
NetPlayer *NetPlayer_Create(NetService *service, const char *name, uint32_t flags) {
    if (!service || !service->play) {
        ge_NetService_Keep(DPERR_UNINITIALIZED);
        return nullptr;
    }
    // Taken before the count is read, so the check, the slot search and the table entry form one
    // step for other holders of the lock.
    std::lock_guard<std::recursive_mutex> g(service->handleLock);
    if (service->playerHandleCount >= NetTableSize) {
        ge_NetService_Keep(DPERR_OUTOFMEMORY);
        return nullptr;
    }
    // A count below the table size means a null entry exists, so the loop ends inside the table.
    int32_t slot = 0;
    while (service->playerHandles[slot])
        ++slot;
    NetPlayer *p = new NetPlayer{service, Event_Create(), slot, 0, 0, nullptr, nullptr, nullptr};
    if (!p->receiveEvent ||
        ge_NetService_Keep(service->play->CreatePlayer(&p->id, name, p->receiveEvent, nullptr, 0,
                                                       NetService_PlayerFlags(flags))) != DP_OK) {
        Event_Close(p->receiveEvent);
        delete p;
        return nullptr;
    }
    // Entered only after the layer accepted the player, so PlayerSlot never hands out a handle
    // without a valid id.
    service->playerHandles[slot] = p;
    ++service->playerHandleCount;
    return p;
}

void NetPlayer_Destroy(NetPlayer *player) {
    if (!player)
        return;
    NetService *s = player->service;
    std::lock_guard<std::recursive_mutex> g(s->handleLock);
    if (s->play) {
        // Only this player's queued sends go.
        ge_NetService_Keep(s->play->CancelPriority(0, 65535, 0, player->id));
        // Comes after the cancel, which needs an id the layer still knows.
        ge_NetService_Keep(s->play->DestroyPlayer(player->id));
    }
    if (s->playerHandles[player->slot] == player) {
        s->playerHandles[player->slot] = nullptr;
        --s->playerHandleCount;
    }
    // The receive thread may be waiting on the event right now.
    if (s->receiving)
        s->retiredEvents.push_back(player->receiveEvent);
    else
        Event_Close(player->receiveEvent);
    // The event pointer was handed on or closed above, so deleting the handle last loses nothing.
    // The caller's buffer is not freed.
    delete player;
}

void NetHandle_SetHandler(NetPlayer *player, NetHandler handler, void *user) {
    if (!player)
        return;
    // Handler and user value change together under the lock, so a thread holding it cannot pair a
    // new handler with an old user value.
    std::lock_guard<std::recursive_mutex> g(player->service->HandleLock());
    player->handler = handler;
    player->user = user;
}

void NetPlayer_SetBuffer(NetPlayer *player, void *buffer, uint32_t size) {
    if (!player)
        return;
    std::lock_guard<std::recursive_mutex> g(player->service->HandleLock());
    player->buffer = buffer;
    // A null buffer forces the size to 0: passing null with 512 stores 0, not 512.
    player->bufferSize = buffer ? size : 0;
}

int32_t NetPlayer_GetCaps(NetPlayer *player, NetCaps *caps) {
    if (!player || !player->service->Play())
        return NET_NOCAPS;
    DirectPlay *play = player->service->Play();
    return ge_NetService_FillCaps(
        caps, [&](DPCAPS *c, uint32_t f) { return play->GetPlayerCaps(player->id, c, f); });
}

char *NetPlayer_Name(NetPlayer *player) {
    return player ? player->service->PlayerName(player->id) : nullptr;
}

int32_t NetPlayer_SetName(NetPlayer *player, const char *name, uint32_t flags) {
    if (!player || !player->service->Play())
        return NET_CANTSETNAME;
    return ge_NetService_Keep(player->service->Play()->SetPlayerName(
               player->id, name, NetService_PlayerFlags(flags))) == DP_OK
               ? NET_OK
               : NET_CANTSETNAME;
}

int32_t NetPlayer_Flags(NetPlayer *player, uint32_t *flags) {
    return player ? player->service->PlayerFlags(player->id, flags) : NET_INVALIDPLAYER;
}

uint32_t NetPlayer_Id(NetPlayer *player) { return player ? player->id : 0; }

int32_t NetPlayer_Send(NetPlayer *player, const void *data, uint32_t length, uint32_t to,
                       uint32_t flags) {
    if (!player || !player->service->Play())
        return NET_CANTSEND;
    return ge_NetService_Keep(player->service->Play()->Send(
               player->id, to, NetService_PlayerFlags(flags), data, length)) == DP_OK
               ? NET_OK
               : NET_CANTSEND;
}

int32_t NetPlayer_SendEx(NetPlayer *player, const void *data, uint32_t length, uint32_t to,
                         uint32_t priority, uint32_t timeout, uint32_t *messageId, uint32_t flags) {
    if (!player || !player->service->Play())
        return NET_CANTSEND;
    HRESULT hr = ge_NetService_Keep(
        player->service->Play()->SendEx(player->id, to, NetService_PlayerFlags(flags), data, length,
                                        priority, timeout, nullptr, messageId));
    // DPERR_PENDING is no failure here: the send is queued, and its completion is reported later.
    return hr == DP_OK ? NET_OK : hr == DPERR_PENDING ? NET_PENDING : NET_CANTSEND;
}

int32_t NetPlayer_Receive(NetPlayer *player, void *data, uint32_t *size, uint32_t *from,
                          uint32_t flags) {
    if (!player || !player->service->Play() || !data || !size)
        return NET_GENERIC;
    // Presetting the receiver and adding DPRECEIVE_TOPLAYER limits the call to messages for this
    // player.
    DPID sender = 0, to = player->id;
    HRESULT hr = ge_NetService_Keep(player->service->Play()->Receive(
        &sender, &to, NetService_PlayerFlags(flags) | DPRECEIVE_TOPLAYER, data, size));
    // Written whatever the layer answered, so the result code must be checked before from is used.
    // The early return above leaves it untouched.
    if (from)
        *from = sender;
    return NetService_ResultCode(hr);
}

// The player only leads to the service; the message is picked by messageId alone.
int32_t NetPlayer_CancelMessage(NetPlayer *player, uint32_t messageId) {
    return player ? player->service->CancelMessage(messageId) : NET_CANTCANCEL;
}

// The player stands on the sending side here, and to narrows the count to one receiver, or to any
// with 0.
int32_t NetPlayer_SendQueue(NetPlayer *player, uint32_t to, uint32_t *messages, uint32_t *bytes) {
    return player ? player->service->SendQueue(player->id, to, messages, bytes)
                  : NET_CANTCHECKQUEUE;
}

// The sides are swapped against NetPlayer_SendQueue: the player is the receiver and from is the
// filter.
int32_t NetPlayer_ReceiveQueue(NetPlayer *player, uint32_t from, uint32_t *messages,
                               uint32_t *bytes) {
    return player ? player->service->ReceiveQueue(from, player->id, messages, bytes)
                  : NET_CANTCHECKQUEUE;
}

uint32_t NetPlayer_MessageCount(NetPlayer *player) {
    return player ? player->service->MessageCount(player->id) : 0;
}
