#pragma once
// SHA-256, for the proof a peer gives when it rejoins a session: it hands out the digest of a
// secret when it joins and shows the secret itself only in its rejoin.

#include "platform/net/net.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net {

constexpr size_t DigestSize = 32;

// The SHA-256 digest of size bytes.
NET_API std::vector<uint8_t> Sha256(const void *data, size_t size);
// True when a and b hold the same DigestSize bytes; the time taken does not depend on where
// they differ.
NET_API bool SameDigest(const uint8_t *a, const uint8_t *b);

} // namespace net
