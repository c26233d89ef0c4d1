#pragma once
// What travels over a window endpoint, and where endpoints live. Internal to winmsg.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::winmsg::detail {

enum class PacketKind : std::uint16_t { Post = 1, Send = 2, Reply = 3 };

// One message or one answer, one sequenced packet each. Both ends are the same machine and
// the same build, so the layout is native; the magic rejects stray writers.
struct Packet {
    std::uint32_t magic;
    std::uint16_t version;
    PacketKind kind;
    std::uint32_t message;
    std::uint32_t reserved;
    std::uint64_t sequence;  // pairs a reply with its send on one connection
    std::uint64_t wParam;
    std::int64_t lParam;  // the handler's result in a reply
};
static_assert(sizeof(Packet) == 40);

inline constexpr std::uint32_t kPacketMagic = 0x57494e4d;  // "WINM"
inline constexpr std::uint16_t kPacketVersion = 1;

inline Packet MakePacket(PacketKind kind, std::uint32_t message, std::uint64_t sequence,
                         std::uint64_t wParam, std::int64_t lParam) {
    return Packet{kPacketMagic, kPacketVersion, kind, message, 0, sequence, wParam, lParam};
}

inline bool IsValid(const Packet& p) {
    return p.magic == kPacketMagic && p.version == kPacketVersion &&
           (p.kind == PacketKind::Post || p.kind == PacketKind::Send ||
            p.kind == PacketKind::Reply);
}

enum class ReadOutcome {
    Packet,     // one record of the packet's size is in `packet` (its fields still unchecked)
    Malformed,  // a record of another size, an empty one included: read and dropped
    Nothing,    // nothing to read now
    HungUp,     // the peer has closed (or the connection failed): nothing more will come
};

// Reads the next record of a connected sequenced-packet socket without blocking.
ReadOutcome ReadPacket(int fd, Packet& packet);

struct EndpointPaths {
    std::filesystem::path socket;
    std::filesystem::path lock;  // held (flock) by the live owner
};

// Titles become file names: letters, digits, '_', '-' and '.' stay (a leading '.' does not),
// every other byte is written as %XX, so no title can reach outside the directory.
std::string EscapeTitle(std::string_view title);

// Fails for an empty title, a directory that is not private, or a socket path that does not fit.
std::optional<EndpointPaths> PathsFor(std::string_view title, std::error_code& error);

// The uid of the process at the other end of a connected Unix socket.
std::optional<std::uint32_t> PeerUid(int fd);

}  // namespace platform::winmsg::detail
