// The session service's receive thread, which waits on the players' events and hands each
// message to its handler, and the system messages' events.

#include "base/core/osi_log.h"
#include "game/session/net_service.h"
#include "game/session/net_service_local.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace net;

namespace {

// At most this many messages are handled per wake-up; the rest wait for the next round.
constexpr int MaxMessagesPerWake = 256;

// A name looked up by id, or the one the message carries when the player or group is gone.
std::string NameOf(NetService *service, DPID id, uint32_t type, const char *carried) {
    // The look-up hands over a heap string, which is copied before the free; when it finds
    // nothing, freeing null does nothing. carried must not be null, since a std::string cannot be
    // built from a null pointer.
    char *name = type == DPPLAYERTYPE_GROUP ? service->GroupName(id) : service->PlayerName(id);
    std::string out = name ? name : carried;
    std::free(name);
    return out;
}

} // namespace

// Turns a decoded system message into an event code, a readable text and the id concerned. Both
// out and id may be null. Only the create and destroy messages set the id; for the others it comes
// back as 0. A type without a case returns NET_EV_MESSAGE.
int32_t NetService_SystemEvent(NetService *service, const DPMSG_SYSTEM &msg, const char *name,
                               const char *newName, char *out, uint32_t size, uint32_t *id) {
    const bool group = msg.playerType == DPPLAYERTYPE_GROUP;
    const char *kind = group ? "Group" : "Player";
    const char *carried = name ? name : "";
    auto nameOf = [&](DPID who, uint32_t type) { return NameOf(service, who, type, carried); };
    std::string a, b;
    int32_t event = NET_EV_MESSAGE;
    uint32_t subject = 0;
    // Room for two names of MaxNameLength with their terminators, plus 128 characters for the
    // wording around them. snprintf cuts off whatever goes beyond that.
    char text[2 * (MaxNameLength + 1) + 128] = "";
    switch (msg.type) {
    case DPSYS_ADDGROUPTOGROUP:
    case DPSYS_DELETEGROUPFROMGROUP:
        a = nameOf(msg.id, DPPLAYERTYPE_GROUP);
        // The carried name belongs to msg.id, so it must not stand in for the second group; if
        // that one is gone, its name is left empty.
        b = NameOf(service, msg.group, DPPLAYERTYPE_GROUP, "");
        event = msg.type == DPSYS_ADDGROUPTOGROUP ? NET_EV_ADDGROUPTOGROUP
                                                  : NET_EV_DELETEGROUPFROMGROUP;
        std::snprintf(text, sizeof text,
                      event == NET_EV_ADDGROUPTOGROUP ? "Group '%s' added to group '%s'!"
                                                      : "Group '%s' deleted from group '%s'!",
                      a.c_str(), b.c_str());
        break;
    case DPSYS_ADDPLAYERTOGROUP:
    case DPSYS_DELETEPLAYERFROMGROUP:
        a = nameOf(msg.id, DPPLAYERTYPE_PLAYER);
        b = NameOf(service, msg.group, DPPLAYERTYPE_GROUP, "");
        event = msg.type == DPSYS_ADDPLAYERTOGROUP ? NET_EV_ADDPLAYERTOGROUP
                                                   : NET_EV_DELETEPLAYERFROMGROUP;
        std::snprintf(text, sizeof text,
                      event == NET_EV_ADDPLAYERTOGROUP ? "Player '%s' added to group '%s'!"
                                                       : "Player '%s' deleted from group '%s'!",
                      a.c_str(), b.c_str());
        break;
    case DPSYS_CREATEPLAYERORGROUP:
        event = NET_EV_CREATEPLAYERORGROUP;
        subject = msg.id;
        a = nameOf(msg.id, msg.playerType);
        std::snprintf(text, sizeof text,
                      "Player '%s' joined the session, now there are %d players!\n", a.c_str(),
                      int(msg.currentPlayers));
        break;
    case DPSYS_DESTROYPLAYERORGROUP:
        event = NET_EV_DESTROYPLAYERORGROUP;
        subject = msg.id;
        a = nameOf(msg.id, msg.playerType);
        std::snprintf(text, sizeof text, "%s '%s' quit the session!", kind, a.c_str());
        break;
    case DPSYS_HOST:
        event = NET_EV_HOST;
        std::snprintf(text, sizeof text, "You become the new host!");
        break;
    case DPSYS_SENDCOMPLETE:
        event = NET_EV_SENDCOMPLETE;
        std::snprintf(text, sizeof text, "Asynchronous send complete!");
        break;
    case DPSYS_SESSIONLOST:
        event = NET_EV_SESSIONLOST;
        std::snprintf(text, sizeof text, "Session lost!");
        break;
    case DPSYS_GROUPOWNERCHANGED:
        event = NET_EV_GROUPOWNERCHANGED;
        // Here the group concerned is in msg.group, not msg.id, and the carried name is its
        // fallback.
        a = NameOf(service, msg.group, DPPLAYERTYPE_GROUP, carried);
        std::snprintf(text, sizeof text, "The owner of the group '%s' has changed!", a.c_str());
        break;
    case DPSYS_SETPLAYERORGROUPDATA:
        event = NET_EV_SETPLAYERORGROUPDATA;
        a = nameOf(msg.id, msg.playerType);
        std::snprintf(text, sizeof text, "%s '%s' data has changed!", kind, a.c_str());
        break;
    case DPSYS_SETPLAYERORGROUPNAME:
        // The message knows the old name; a look-up would give the new one already.
        event = NET_EV_SETPLAYERORGROUPNAME;
        std::snprintf(text, sizeof text, "%s '%s' name has changed in '%s'!", kind, carried,
                      newName ? newName : "");
        break;
    case DPSYS_SETSESSIONDESC:
        event = NET_EV_SETSESSIONDESC;
        std::snprintf(text, sizeof text, "Session description has changed!");
        break;
    default:
        break;
    }
    // Without a buffer the text is dropped, but the event and the id are still reported.
    if (out && size > 0)
        std::snprintf(out, size, "%s", text);
    if (id)
        *id = subject;
    return event;
}

namespace {

// Hands one received message (length bytes in the player's buffer) to its handler.
void Dispatch(NetService *service, NetPlayer *p, uint32_t from, uint32_t length) {
    // The message has already been taken off the queue, so without a handler it is lost.
    if (!p->handler)
        return;
    // Messages from other players go on as raw bytes with the sender's id; only those from the
    // system id are decoded below.
    if (from != DPID_SYSMSG) {
        p->handler(from, NET_EV_MESSAGE, p->buffer, length, p->user);
        return;
    }
    DPMSG_SYSTEM msg{};
    const char *name, *newName;
    size_t nameLength, newNameLength;
    // A system message that cannot be decoded is still passed on as plain data, with sender 0.
    if (!SystemMessage_Read(p->buffer, length, &msg, &name, &nameLength, &newName,
                            &newNameLength)) {
        p->handler(0, NET_EV_MESSAGE, p->buffer, length, p->user);
        return;
    }
    // The text overwrites the message in the buffer: the names are copied first.
    const std::string oldText(name, nameLength), newText(newName, newNameLength);
    uint32_t id = 0;
    char *text = static_cast<char *>(p->buffer);
    int32_t event = NetService_SystemEvent(service, msg, oldText.c_str(), newText.c_str(), text,
                                           p->bufferSize, &id);
    if (event == NET_EV_MESSAGE) {
        p->handler(0, NET_EV_MESSAGE, p->buffer, length, p->user);
        return;
    }
    // The text holds names chosen by players, so it goes through "%s"; a per cent sign in a name
    // would otherwise be read as a format.
    osi_DebugLog("%s", text);
    // The length counts the closing zero: "Session lost!" has 13 characters and is reported as 14.
    p->handler(id, event, p->buffer, uint32_t(std::strlen(text) + 1), p->user);
}

// Receives and hands on the messages waiting for the player in slot; false when the slot no
// longer holds it.
void Drain(NetService *service, int32_t slot, NetPlayer *expected) {
    for (int n = 0; n < MaxMessagesPerWake; ++n) {
        // The slot is read again on each turn because the handler called by Dispatch may have
        // removed the player, or another may have taken its place.
        NetPlayer *p = service->PlayerSlot(slot);
        if (p != expected || !p->buffer)
            return;
        // size goes in as the buffer's capacity and comes back as the message's length, or as the
        // length needed when the buffer is too small. It must therefore be set anew for each
        // receive.
        uint32_t size = p->bufferSize, from = 0;
        int32_t code = NetPlayer_Receive(p, p->buffer, &size, &from, NET_MSG_GUARANTEED);
        if (code == NET_BUFFERTOOSMALL) {
            // Left queued it would stop every later message for this player.
            std::vector<uint8_t> spill(size);
            uint32_t spillSize = size;
            // This second receive only takes the message off the queue; its bytes are thrown away
            // with spill.
            NetPlayer_Receive(p, spill.data(), &spillSize, &from, NET_MSG_GUARANTEED);
            osi_WarningLog("Network message of %u bytes for player %u dropped: its buffer holds "
                           "%u bytes",
                           unsigned(size), unsigned(p->id), unsigned(p->bufferSize));
            continue;
        }
        // An empty queue ends the loop here, as does any other failure, without setting the event
        // again.
        if (code != NET_OK)
            return;
        Dispatch(service, p, from, size);
    }
    // More may be waiting: look again on the next round.
    if (service->PlayerSlot(slot) == expected)
        Event_Set(expected->receiveEvent);
}

} // namespace

// Runs until the stop event fires. The handle lock is held while the arrays are filled and while
// messages are handled, but not during the wait, so other threads can change the player table
// meanwhile.
uint32_t ge_NetService_ReceiveThread(void *arg) {
    NetService *service = static_cast<NetService *>(arg);
    Event *stop = service->StopEvent();
    for (;;) {
        // The index in waits is the player's slot, with the stop event in the extra last place.
        // Slots without a player stay null.
        Event *waits[NetTableSize + 1] = {};
        NetPlayer *who[NetTableSize] = {};
        uint32_t timeout;
        {
            std::lock_guard<std::recursive_mutex> g(service->HandleLock());
            // Done between waits, when this thread is not waiting on an event that is about to be
            // closed.
            service->CloseRetiredEvents();
            for (int32_t i = 0; i < NetTableSize; ++i) {
                who[i] = service->PlayerSlot(i);
                waits[i] = who[i] ? who[i]->receiveEvent : nullptr;
            }
            // A time-out of 0 would spin.
            timeout = service->ReceiveTimeout() ? service->ReceiveTimeout() : 1;
        }
        waits[NetTableSize] = stop;
        int32_t fired = WaitForEvents(waits, NetTableSize + 1, timeout);
        if (fired == NetTableSize)
            return 0;
        // No slot was signalled. The next round fills the arrays again and so picks up players who
        // joined during the wait.
        if (fired < 0)
            continue;
        // The lock is recursive, so a handler running on this thread can call service functions
        // that take it again. Other threads wait for it until Drain returns.
        std::lock_guard<std::recursive_mutex> g(service->HandleLock());
        // The slot may have changed hands during the wait, so the player noted before it goes
        // along for Drain to compare.
        Drain(service, fired, who[fired]);
    }
}
