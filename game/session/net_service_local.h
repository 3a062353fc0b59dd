#pragma once
// What the session service's files share.

#include "game/session/net_service.h"
#include "platform/net/net.h"

#include <cstdint>

// Records hr as the calling thread's last result (NetService_LastResult) and returns it.
net::HRESULT ge_NetService_Keep(net::HRESULT hr);

// The receive thread's body; arg is the NetService. Returns 0 once the stop event is set.
uint32_t ge_NetService_ReceiveThread(void *arg);

// Fills caps from two asks of the layer, plain and guaranteed (ask(DPCAPS *, flags) returns the
// layer's result). NET_NOCAPS when caps is null or either ask fails, else NET_OK.
template <typename Ask> int32_t ge_NetService_FillCaps(NetCaps *caps, Ask ask) {
    if (!caps)
        return NET_NOCAPS;
    net::DPCAPS plain{}, sure{};
    plain.size = sure.size = sizeof(net::DPCAPS);
    if (ge_NetService_Keep(ask(&plain, 0u)) != net::DP_OK ||
        ge_NetService_Keep(ask(&sure, uint32_t(net::DPGETCAPS_GUARANTEED))) != net::DP_OK)
        return NET_NOCAPS;
    caps->flags = NetService_CapsFromDP(plain.flags);
    caps->guaranteedFlags = NetService_CapsFromDP(sure.flags);
    caps->maxBufferSize = plain.maxBufferSize;
    caps->maxPlayers = plain.maxPlayers;
    caps->hundredBaud = plain.hundredBaud;
    caps->maxLocalPlayers = plain.maxLocalPlayers;
    caps->headerLength = plain.headerLength;
    return NET_OK;
}
