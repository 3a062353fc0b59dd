#pragma once
// Network services in one test process, over 127.0.0.1 on free ports: a handler that records
// what it is given, and waits bounded at 5 seconds.

#include "game/session/net_service.h"
#include "test_util.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nettest {

constexpr net::GUID kTestApp = {{'n', 'e', 't', '-', 't', 'e', 's', 't'}};
constexpr auto kWait = std::chrono::seconds(5);

using test::FreeUdpPort;
using test::UdpFree;

// True when a socket of this process listens on TCP port: the port's listening sockets in
// /proc/net/tcp against the sockets among this process's files (another process may listen on
// the same port once this one has let it go).
inline bool OwnTcpListener(uint16_t port) {
    std::set<unsigned long> own;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string link = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && link.rfind("socket:[", 0) == 0)
            own.insert(std::strtoul(link.c_str() + 8, nullptr, 10));
    }
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line); // the heading
    while (std::getline(tcp, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream in(line);
        std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(in >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        const size_t colon = local.find(':');
        if (state == "0A" && colon != std::string::npos &&
            std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port && own.count(inode))
            return true;
    }
    return false;
}

// What a player's handler was given.
struct Received {
    uint32_t id;
    int32_t event;
    std::string data;
};

// A local player with its buffer and a record of its handler's calls.
struct Player {
    NetPlayer *handle = nullptr;
    std::vector<uint8_t> buffer;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Received> got;

    static void Handler(uint32_t id, int32_t event, void *data, uint32_t length, void *user) {
        Player *p = static_cast<Player *>(user);
        std::lock_guard<std::mutex> g(p->lock);
        p->got.push_back(Received{id, event, std::string(static_cast<char *>(data), length)});
        p->changed.notify_all();
    }

    // The first call with this event (after skip of them), waiting at most 5 s; false when
    // none came.
    bool WaitFor(int32_t event, Received *out = nullptr, size_t skip = 0) {
        std::unique_lock<std::mutex> g(lock);
        bool ok = changed.wait_for(g, kWait, [&] { return Find(event, skip) != nullptr; });
        if (ok && out)
            *out = *Find(event, skip);
        return ok;
    }
    size_t Count(int32_t event) {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (const Received &r : got)
            n += r.event == event;
        return n;
    }

private:
    const Received *Find(int32_t event, size_t skip) {
        for (const Received &r : got)
            if (r.event == event && skip-- == 0)
                return &r;
        return nullptr;
    }
};

// A service of the application with the TCP/IP connection opened on 127.0.0.1:port.
inline std::unique_ptr<NetService> OpenService(uint16_t port, uint32_t receiveTimeout = 5,
                                               const net::GUID &application = kTestApp) {
    auto s = std::make_unique<NetService>();
    int32_t count = 0;
    EXPECT_EQ(s->EnumConnections(&count, &application, 0), NET_OK);
    void *address = s->TcpIpAddress("127.0.0.1", port);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(s->InitConnection(address, 0), NET_OK);
    std::free(address);
    s->SetReceiveTimeout(receiveTimeout);
    return s;
}

// Makes a local player with a buffer of size bytes and the recording handler.
inline std::unique_ptr<Player> MakePlayer(NetService &s, const char *name, uint32_t size = 10240) {
    auto p = std::make_unique<Player>();
    p->buffer.resize(size);
    p->handle = s.CreateLocalPlayer(name, 0);
    if (p->handle) {
        NetHandle_SetHandler(p->handle, Player::Handler, p.get());
        NetPlayer_SetBuffer(p->handle, p->buffer.data(), size);
    }
    return p;
}

// Lists the sessions at the service's address and joins the first; the result code.
inline int32_t JoinFirst(NetService &s, uint32_t enumFlags = 0) {
    int32_t count = 0;
    NetSessionEntry *list = s.EnumSessions(&count, 2000, enumFlags);
    if (!list)
        return -1;
    net::GUID instance = list[0].instance;
    delete[] list;
    return s.JoinSession(&instance, 0);
}

} // namespace nettest
