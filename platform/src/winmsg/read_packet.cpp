#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "wire.h"

namespace platform::winmsg::detail {

namespace {

// recv gives 0 both for an empty record and at the end of the connection. The end has come
// when the peer has shut its side and nothing but empty records is left to read.
bool PeerHasHungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLRDHUP | POLLHUP)) == 0) return false;
    int queued = 0;
    return ::ioctl(fd, FIONREAD, &queued) != 0 || queued == 0;
}

}  // namespace

ReadOutcome ReadPacket(int fd, Packet& packet) {
    for (;;) {
        // MSG_TRUNC: the record's own length, so that a longer one is not taken for a packet.
        ssize_t n = ::recv(fd, &packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
        if (n == static_cast<ssize_t>(sizeof packet)) return ReadOutcome::Packet;
        if (n > 0) return ReadOutcome::Malformed;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN ? ReadOutcome::Nothing : ReadOutcome::HungUp;
        }
        return PeerHasHungUp(fd) ? ReadOutcome::HungUp : ReadOutcome::Malformed;
    }
}

}  // namespace platform::winmsg::detail
