// The network frame decoder over arbitrary bytes, as a TCP stream and as one datagram: a frame
// it accepts encodes back to the same payload, and a welcome's reckoned size is that payload's.
#include "platform/net/net_frame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void CheckRoundTrip(const net::Frame &frame) {
    std::vector<uint8_t> bytes;
    net::EncodeFrame(frame, bytes);
    net::Frame again;
    if (bytes.size() < 4 || !net::DecodeFrame(bytes.data() + 4, bytes.size() - 4, again))
        abort();
    std::vector<uint8_t> twice;
    net::EncodeFrame(again, twice);
    if (twice != bytes)
        abort();
    if (frame.kind == net::FrameKind::Welcome && net::WelcomePayloadSize(frame) + 4 != bytes.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    net::Frame frame;
    if (net::DecodeFrame(data, size, frame))
        CheckRoundTrip(frame);
    // The same bytes as a stream, fed in two pieces.
    net::FrameReader reader;
    size_t half = size / 2;
    reader.Append(data, half);
    for (int piece = 0; piece < 2; ++piece) {
        for (int n = 0; n < 1000; ++n) {
            net::FrameReader::Result r = reader.Next(frame);
            if (r == net::FrameReader::Ready)
                CheckRoundTrip(frame);
            else
                break;
        }
        if (piece == 0)
            reader.Append(data + half, size - half);
    }
    return 0;
}
