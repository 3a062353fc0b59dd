// The network service's result texts, the session layer's error texts, the result codes and
// the flag tables.

#include "game/session/net_service.h"

#include <cstdio>

using namespace net;

namespace {

// Translates between DirectPlay and the network service: results into codes and texts, flags in
// both directions, and serial option indices into values. Results are looked up by value in a
// table, while the service's own codes index two arrays directly, so the order of those arrays
// matters. The texts for the higher codes also include the text of the last DirectPlay result.
// Flag conversions share one helper that walks a table of bit pairs and drops bits without a row.
struct DPErrorText {
    HRESULT result;
    const char *text;
};

// Searched from the top by value, so the order of the rows is free. A result without a row, DP_OK
// among them, gets the unknown-error text.
const DPErrorText kDPErrors[] = {
    {DPERR_LOGONDENIED, "DPERR_LOGONDENIED - The log-on attempt was refused"},
    {DPERR_NOTLOGGEDIN, "DPERR_NOTLOGGEDIN - The action needs a logged-in player"},
    {DPERR_CANTLOADCAPI, "DPERR_CANTLOADCAPI - The cryptography interface could not be loaded"},
    {DPERR_ENCRYPTIONNOTSUPPORTED,
     "DPERR_ENCRYPTIONNOTSUPPORTED - The requested encryption is not supported"},
    {DPERR_CANTLOADSECURITYPACKAGE,
     "DPERR_CANTLOADSECURITYPACKAGE - The security package could not be loaded"},
    {DPERR_SIGNFAILED, "DPERR_SIGNFAILED - The message could not be signed"},
    {DPERR_ENCRYPTIONFAILED, "DPERR_ENCRYPTIONFAILED - The message could not be encrypted"},
    {DPERR_CANTLOADSSPI, "DPERR_CANTLOADSSPI - The security support interface could not be loaded"},
    {DPERR_AUTHENTICATIONFAILED,
     "DPERR_AUTHENTICATIONFAILED - The player's credentials could not be checked"},
    {DPERR_NOTLOBBIED, "DPERR_NOTLOBBIED - The application was not started by a lobby"},
    {DPERR_UNKNOWNAPPLICATION, "DPERR_UNKNOWNAPPLICATION - The application is not registered"},
    {DPERR_INVALIDINTERFACE, "DPERR_INVALIDINTERFACE - The interface given is not a valid one"},
    {DPERR_APPNOTSTARTED, "DPERR_APPNOTSTARTED - The application could not be started"},
    {DPERR_CANTCREATEPROCESS, "DPERR_CANTCREATEPROCESS - The process could not be created"},
    {DPERR_BUFFERTOOLARGE, "DPERR_BUFFERTOOLARGE - The data buffer is too large to store"},
    {DPERR_INVALIDPRIORITY,
     "DPERR_INVALIDPRIORITY - The specified priority is not within the range of allowed "
     "priorities, which is inclusively 0-65535"},
    {DPERR_CANCELFAILED, "DPERR_CANCELFAILED - The message could not be canceled, because it "
                         "has been sent already or is unknown"},
    {DPERR_UNKNOWNMESSAGE, "DPERR_UNKNOWNMESSAGE - The message id is not a valid one"},
    {DPERR_CONNECTIONLOST,
     "DPERR_CONNECTIONLOST - The service provider connection was reset while data was being "
     "sent"},
    {DPERR_CONNECTING, "DPERR_CONNECTING - The connection to the session is still being made"},
    {DPERR_INVALIDPASSWORD, "DPERR_INVALIDPASSWORD - The password given is not the session's"},
    {DPERR_NONEWPLAYERS, "DPERR_NONEWPLAYERS - The session is not accepting any new players"},
    {DPERR_UNINITIALIZED, "DPERR_UNINITIALIZED - The object has not been initialized"},
    {DPERR_SESSIONLOST, "DPERR_SESSIONLOST - The connection to the session has been lost"},
    {DPERR_PLAYERLOST, "DPERR_PLAYERLOST - A player has lost the connection to the session"},
    {DPERR_CANNOTCREATESERVER, "DPERR_CANNOTCREATESERVER - The server could not be created"},
    {DPERR_USERCANCEL, "DPERR_USERCANCEL - The user canceled the operation"},
    {DPERR_BUSY, "DPERR_BUSY - The message could not be sent because the link is busy"},
    {DPERR_UNAVAILABLE, "DPERR_UNAVAILABLE - The requested function or provider is not available"},
    {DPERR_TIMEOUT, "DPERR_TIMEOUT - The operation could not be completed in the time allowed"},
    {DPERR_SENDTOOBIG, "DPERR_SENDTOOBIG - The message is too large to be sent"},
    {DPERR_NOSESSIONS, "DPERR_NOSESSIONS - There are no existing sessions for this game"},
    {DPERR_NOPLAYERS, "DPERR_NOPLAYERS - There are no active players in the session"},
    {DPERR_NONAMESERVERFOUND, "DPERR_NONAMESERVERFOUND - No name server (host) could be found"},
    {DPERR_NOMESSAGES, "DPERR_NOMESSAGES - There are no messages in the receive queue"},
    {DPERR_NOCONNECTION, "DPERR_NOCONNECTION - No communication link could be established"},
    {DPERR_NOCAPS, "DPERR_NOCAPS - The communication link lacks the needed capabilities"},
    {DPERR_INVALIDGROUP, "DPERR_INVALIDGROUP - The group id is not valid for this game session"},
    {DPERR_INVALIDPLAYER, "DPERR_INVALIDPLAYER - The player id is not valid for this game session"},
    {DPERR_INVALIDOBJECT, "DPERR_INVALIDOBJECT - The object pointer is invalid"},
    {DPERR_INVALIDFLAGS, "DPERR_INVALIDFLAGS - The flags passed to the method are invalid"},
    {DPERR_EXCEPTION, "DPERR_EXCEPTION - An exception occurred while processing the request"},
    {DPERR_CAPSNOTAVAILABLEYET, "DPERR_CAPSNOTAVAILABLEYET - The capabilities are not known yet"},
    {DPERR_CANTCREATESESSION, "DPERR_CANTCREATESESSION - A new session could not be created"},
    {DPERR_CANTCREATEPLAYER, "DPERR_CANTCREATEPLAYER - A new player could not be created"},
    {DPERR_CANTCREATEGROUP, "DPERR_CANTCREATEGROUP - A new group could not be created"},
    {DPERR_CANTADDPLAYER, "DPERR_CANTADDPLAYER - The player could not be added to the session"},
    {DPERR_BUFFERTOOSMALL,
     "DPERR_BUFFERTOOSMALL - The supplied buffer is not large enough to contain the requested "
     "data"},
    {DPERR_ACTIVEPLAYERS, "DPERR_ACTIVEPLAYERS - The operation cannot be done while players "
                          "are active"},
    {DPERR_ACCESSDENIED, "DPERR_ACCESSDENIED - The session is full or the access was refused"},
    {DPERR_ALREADYINITIALIZED,
     "DPERR_ALREADYINITIALIZED - The object has been initialized already"},
    {DPERR_INVALIDPARAMS,
     "DPERR_INVALIDPARAMS - One or more of the parameters passed to the method are invalid"},
    {DPERR_OUTOFMEMORY,
     "DPERR_OUTOFMEMORY - There is insufficient memory to perform the requested operation"},
    {DPERR_GENERIC, "DPERR_GENERIC - An undefined error condition occurred"},
    {DPERR_NOINTERFACE, "DPERR_NOINTERFACE - The interface is not supported"},
    {DPERR_UNSUPPORTED, "DPERR_UNSUPPORTED - The function is not available in this "
                        "implementation or on this service provider"},
    {DPERR_PENDING, "DPERR_PENDING - Not an error, an asynchronous send has reached the point "
                    "where it is successfully queued"},
};

// Indexed by the code itself, from 0 up to NET_PENDING, so the order must follow the NET_ codes. A
// text inserted or removed in the middle would shift the meaning of all later ones.
const char *const kFixedTexts[] = {
    "The request completed successfully.",
    "The session is full (DPERR_ACCESSDENIED).",
    "The supplied buffer is not large enough to contain the requested data "
    "(DPERR_BUFFERTOOSMALL).",
    "The service provider connection was reset while data was being sent "
    "(DPERR_CONNECTIONLOST).",
    "An undefined error condition occurred (DPERR_GENERIC).",
    "The DirectPlay object pointer is invalid (DPERR_INVALIDOBJECT).",
    "One or more of the parameters passed to the method are invalid (DPERR_INVALIDPARAMS).",
    "The ID is not recognized as a valid ID for this game session (DPERR_INVALID{GROUP,PLAYER}).",
    "There is insufficient memory to perform the requested operation.",
    "There are no messages in the receive queue (DPERR_NOMESSAGES).",
    "Not an error, an asynchronous send has reached the point where it is successfully queued "
    "(DPERR_PENDING).",
};

// Codes 11 to 22, each followed by the text of the last result in brackets.
const char *const kLayerTexts[] = {
    "Cannot proceed in enumeration",
    "Cannot initialize communication link",
    "The message could not be canceled",
    "A new session cannot be hosted",
    "Cannot join session",
    "Cannot create player",
    "Cannot create group",
    "The capabilities have not been determined yet",
    "Cannot check message queue",
    "Cannot send message",
    "Can't set player/group name",
    "Cannot change the properties of the current session",
};

// One row of a conversion: when the from bit is set in the input, the to bit is set in the output.
struct FlagPair {
    uint32_t from, to;
};

// For example, 0x12 holds 0x02 and 0x10, which give 0x0001 and 0x1000, together 0x1001. The bits
// 0x04 and 0x08 have no row and vanish.
const FlagPair kSessionTable[] = {{0x01, 0x0002}, {0x02, 0x0001}, {0x10, 0x1000},
                                  {0x20, 0x0020}, {0x40, 0x0040}, {0x80, 0x0004}};
// Several input bits share an output bit, such as 0x0004 and 0x0100, which both give 0x08, so the
// result cannot be turned back into the input. For example, 0x0084 gives 0x08 and 0x01, together
// 0x09.
const FlagPair kPlayerTable[] = {{0x0002, 0x20},  {0x0004, 0x08}, {0x0008, 0x10}, {0x0010, 0x100},
                                 {0x0040, 0x100}, {0x0080, 0x01}, {0x0100, 0x08}, {0x0200, 0x40},
                                 {0x0400, 0x01},  {0x0800, 0x20}, {0x1000, 0x200}};
// Both bits set, 0x06, give 0x18.
const FlagPair kGroupTable[] = {{0x02, 0x08}, {0x04, 0x10}};
// Each row has an output bit of its own, so no two capabilities merge. For example, 0x2100 gives
// 0x001 and 0x008, together 0x009.
const FlagPair kCapsTable[] = {{0x2000, 0x001}, {0x1000, 0x002}, {0x10000, 0x004}, {0x0100, 0x008},
                               {0x0008, 0x010}, {0x0020, 0x020}, {0x0040, 0x040},  {0x0002, 0x080},
                               {0x0010, 0x100}, {0x8000, 0x200}, {0x4000, 0x400},  {0x0080, 0x800}};
// The same incoming bit, 0x08, becomes 0x20 for a player but stays 0x08 for a group, which is why
// the two need separate tables.
const FlagPair kPlayerFlagsTable[] = {{0x08, 0x20}};
const FlagPair kGroupFlagsTable[] = {{0x08, 0x08}};

// Taking the table by reference lets the compiler deduce its length, so a new row needs no other
// change. The output is gathered with OR: rows with the same target merge, and the order of rows
// does not matter.
template <size_t N> uint32_t Convert(const FlagPair (&table)[N], uint32_t flags) {
    uint32_t out = 0;
    for (const FlagPair &p : table)
        if (flags & p.from)
            out |= p.to;
    return out;
}

} // namespace

// A known result returns a literal that stays valid for good. An unknown one returns this thread's
// buffer, which the next unknown result on the same thread overwrites.
const char *NetService_DPErrorText(HRESULT result) {
    static thread_local char text[64];
    for (const DPErrorText &e : kDPErrors)
        if (e.result == result)
            return e.text;
    // The text takes 45 characters and the closing zero, so it fits in the 64 bytes.
    std::snprintf(text, sizeof text, "!!! DIRECTPLAY UNKNOWN ERROR !!! (0x%08X)", unsigned(result));
    return text;
}

// Returns either a literal or this thread's buffer, so a caller that keeps the text beyond the
// next call must copy it.
const char *NetService_ErrorText(int32_t code) {
    static thread_local char text[512];
    // The lower bound matters too: a negative code would read in front of the array.
    if (code >= 0 && code <= NET_PENDING)
        return kFixedTexts[code];
    if (code >= NET_ENUMFAILED && code <= NET_CANTSETSESSION) {
        // The last result is read now, not when the error arose, so the text should be asked for
        // before another operation replaces that result. The first of these codes maps to index 0;
        // code 13, for instance, gives 13 - 11 = 2, "The message could not be canceled".
        // NetService_DPErrorText has a buffer of its own, so source and target never overlap.
        std::snprintf(text, sizeof text, "%s (%s).", kLayerTexts[code - NET_ENUMFAILED],
                      NetService_DPErrorText(NetService_LastResult()));
        return text;
    }
    // Codes outside both ranges end here. A negative one is shown in its unsigned form, -1 as
    // 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "!!! NETSERVICE UNKNOWN ERROR !!! (0x%08X)", unsigned(code));
    return text;
}

// Narrows a DirectPlay result to the service's smaller set of codes. The way back is lost, so
// whoever needs the exact cause must keep the HRESULT.
int32_t NetService_ResultCode(HRESULT result) {
    switch (result) {
    case DP_OK:
        return NET_OK;
    case DPERR_ACCESSDENIED:
        return NET_ACCESSDENIED;
    case DPERR_BUFFERTOOSMALL:
        return NET_BUFFERTOOSMALL;
    case DPERR_CONNECTIONLOST:
        return NET_CONNECTIONLOST;
    case DPERR_GENERIC:
        return NET_GENERIC;
    case DPERR_INVALIDOBJECT:
        return NET_INVALIDOBJECT;
    case DPERR_INVALIDPARAMS:
        return NET_INVALIDPARAMS;
    // Players and groups share one code, and its fixed text accordingly names both errors.
    case DPERR_INVALIDPLAYER:
    case DPERR_INVALIDGROUP:
        return NET_INVALIDPLAYER;
    case DPERR_NOMESSAGES:
        return NET_NOMESSAGES;
    default:
        return NET_DPERROR;
    }
}

// The mask loses nothing the table knows, since its highest input bit is 0x80.
uint32_t NetService_SessionFlags(uint32_t flags) { return Convert(kSessionTable, flags & 0xFF); }
// Not masked to the low byte, because the table has input bits up to 0x1000.
uint32_t NetService_PlayerFlags(uint32_t flags) { return Convert(kPlayerTable, flags); }
uint32_t NetService_GroupFlags(uint32_t flags) { return Convert(kGroupTable, flags & 0xFF); }
// This and the next two go the other way, from DirectPlay's bits to the service's. They use tables
// of their own and are not the inverse of the functions above.
uint32_t NetService_CapsFromDP(uint32_t caps) { return Convert(kCapsTable, caps); }
uint32_t NetService_PlayerFlagsFromDP(uint32_t flags) { return Convert(kPlayerFlagsTable, flags); }
uint32_t NetService_GroupFlagsFromDP(uint32_t flags) { return Convert(kGroupFlagsTable, flags); }

// Several lists of choices share one index range: 5 to 19 are baud rates, and the other known
// indices give small values from 1 to 4. The indices 0, 20, 23 and 27, and anything outside 1 to
// 31, give 0.
uint32_t NetService_SerialOption(int32_t index) {
    switch (index) {
    case 1:
    case 21:
    case 24:
    case 31:
        return 1;
    case 2:
    case 22:
    case 25:
    case 30:
        return 2;
    case 3:
    case 26:
    case 28:
        return 3;
    case 4:
    case 29:
        return 4;
    default:
        break;
    }
    // The 15 rates belong to the indices 5 to 19 in this order, so adding one means changing the
    // range check below and would run into the indices from 21 on.
    static const uint32_t kBauds[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                      19200, 38400, 56000, 57600, 115200, 128000, 256000};
    // Index 11, for example, reads entry 6, which is 9600.
    if (index >= 5 && index <= 19)
        return kBauds[index - 5];
    return 0;
}
