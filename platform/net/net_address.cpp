// Identifiers, compound addresses and the provider probe.

#include "platform/net/net.h"

#include <cstring>

namespace net {

namespace {

// Identifiers made here differ only in their last byte, so each needs a value of its own: the
// providers use 0x01 to 0x04, the address elements 0x11 to 0x16.
constexpr GUID MakeGuid(uint8_t last) {
    return GUID{{0x76, 0x65, 0x73, 0x6b, 0x61, 0x72, 0x2d, 0x6e, 0x65, 0x74, 0x00, 0x00, 0x00, 0x00,
                 0x00, last}};
}

// Address layout: total size, element count, then per element its kind, its size and its
// bytes, all words little-endian.
constexpr uint32_t HeaderSize = 8;
constexpr uint32_t ElementHeader = 16 + 4;
// Larger addresses are refused: no element we build comes near it.
constexpr uint32_t MaxAddressSize = 65536;

// Goes byte by byte, so p needs no alignment: after an element with an odd data size, the next
// one's fields start at an odd offset.
void PutU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Each byte is widened before its shift; a plain p[3] << 24 would be done in signed int.
uint32_t GetU32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

const GUID DPSPGUID_MODEM = MakeGuid(0x01);
const GUID DPSPGUID_TCPIP = MakeGuid(0x02);
const GUID DPSPGUID_IPX = MakeGuid(0x03);
const GUID DPSPGUID_SERIAL = MakeGuid(0x04);
const GUID DPAID_ServiceProvider = MakeGuid(0x11);
const GUID DPAID_INet = MakeGuid(0x12);
const GUID DPAID_INetPort = MakeGuid(0x13);
const GUID DPAID_Modem = MakeGuid(0x14);
const GUID DPAID_Phone = MakeGuid(0x15);
const GUID DPAID_ComPort = MakeGuid(0x16);

HRESULT DirectPlayCreate(const GUID &serviceProvider) {
    return serviceProvider == DPSPGUID_TCPIP ? DP_OK : DPERR_UNAVAILABLE;
}

// Reads four bytes before any length is known, so the buffer must hold at least those. Only the
// size field is checked here, not the elements.
uint32_t AddressSize(const void *address) {
    if (!address)
        return 0;
    uint32_t size = GetU32(static_cast<const uint8_t *>(address));
    return size >= HeaderSize && size <= MaxAddressSize ? size : 0;
}

HRESULT DirectPlayLobby::CreateCompoundAddress(const DPCOMPOUNDADDRESSELEMENT *elements,
                                               uint32_t count, void *address, uint32_t *size) {
    if (!size || (count > 0 && !elements))
        return DPERR_INVALIDPARAMS;
    // Summed in 64 bits so that a dataSize near the 32-bit limit can't wrap the total to a small
    // one. A single 16-byte GUID element needs 8 + 20 + 16 = 44 bytes.
    uint64_t need = HeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (elements[i].dataSize > 0 && !elements[i].data)
            return DPERR_INVALIDPARAMS;
        need += ElementHeader + uint64_t(elements[i].dataSize);
    }
    // Comes before the buffer check, so an oversized list is refused rather than answered with a
    // size to allocate.
    if (need > MaxAddressSize)
        return DPERR_INVALIDPARAMS;
    if (!address || *size < need) {
        *size = uint32_t(need);
        return DPERR_BUFFERTOOSMALL;
    }
    uint8_t *p = static_cast<uint8_t *>(address);
    PutU32(p, uint32_t(need));
    PutU32(p + 4, count);
    p += HeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(p, elements[i].dataType.b, 16);
        PutU32(p + 16, elements[i].dataSize);
        if (elements[i].dataSize)
            std::memcpy(p + ElementHeader, elements[i].data, elements[i].dataSize);
        p += ElementHeader + elements[i].dataSize;
    }
    *size = uint32_t(need);
    return DP_OK;
}

HRESULT DirectPlayLobby::EnumAddress(EnumAddressCallback callback, const void *address,
                                     uint32_t size, void *context) {
    // The order matters: size must cover the header before AddressSize reads from it.
    if (!callback || !address || size < HeaderSize || AddressSize(address) != size)
        return DPERR_INVALIDPARAMS;
    const uint8_t *p = static_cast<const uint8_t *>(address);
    uint32_t count = GetU32(p + 4);
    // Checks the whole list before the first call back.
    uint32_t at = HeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes size, so the subtractions can't wrap, whereas at + n could with a huge
        // n.
        if (size - at < ElementHeader)
            return DPERR_INVALIDPARAMS;
        uint32_t n = GetU32(p + at + 16);
        if (size - at - ElementHeader < n)
            return DPERR_INVALIDPARAMS;
        at += ElementHeader + n;
    }
    // Bytes left over after the last element make the address malformed.
    if (at != size)
        return DPERR_INVALIDPARAMS;
    at = HeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        GUID kind;
        std::memcpy(kind.b, p + at, 16);
        uint32_t n = GetU32(p + at + 16);
        // The data pointer leads into the caller's buffer, possibly unaligned, and is null for an
        // empty element. The sizes are read again on this pass, so the callback must not change
        // the buffer. Stopping early still returns DP_OK.
        if (!callback(kind, n, n ? p + at + ElementHeader : nullptr, context))
            break;
        at += ElementHeader + n;
    }
    return DP_OK;
}

} // namespace net
