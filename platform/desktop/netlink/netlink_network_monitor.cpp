/*
 * Tells a callback whether the machine has a usable default route, judged from tables read over
 * netlink. The monitor's thread keeps two routing sockets: one joins the multicast groups and only
 * signals that something changed, the other carries requests for fresh dumps. Each pass of `run`
 * calls `readState`, which gathers links and routes through `dump` and judges them with
 * `hasUsableDefaultRoute`, then reports and sleeps in poll. Writing to the eventfd `wake_` ends
 * that sleep. When the sockets cannot be opened or the tables cannot be read, the answer is
 * online.
 */
#include "platform/desktop/netlink/netlink_network_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/log/logger.h"

namespace platform {
namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "network");
    return logger;
}

// Owns one descriptor, with -1 for none, so that each return in `run` closes what was opened.
// Copying is deleted because two owners would close the same number twice.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A routing socket that receives the given multicast groups (none: one for requests only).
int openRouteSocket(unsigned groups) {
    // Non-blocking matters to both users: `drain` stops at EAGAIN, and `dump` goes back to its
    // timed poll instead of hanging in a read.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    // The port id stays 0, which lets the kernel pick a unique one; the monitor binds two of these
    // sockets, and they cannot share an address.
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and `run` builds its message from the value bind left.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

constexpr unsigned changeGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                  RTMGRP_IPV6_ROUTE;
// A dump the kernel does not finish in this time is given up.
constexpr int dumpTimeoutMilliseconds = 3000;

NetlinkLink parseLink(const nlmsghdr* header) {
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    return NetlinkLink{info->ifi_index, info->ifi_flags};
}

NetlinkRoute parseRoute(const nlmsghdr* header) {
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    NetlinkRoute route;
    route.family = message->rtm_family;
    route.table = message->rtm_table;
    route.type = message->rtm_type;
    route.destinationLength = message->rtm_dst_len;
    // Signed, because RTA_NEXT subtracts aligned lengths and padding can take the count below
    // zero, which RTA_OK must see as the end.
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto payload = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
        case RTA_TABLE:
            // Tables above 255 are named only here.
            if (payload >= sizeof(std::uint32_t)) std::memcpy(&route.table, RTA_DATA(attribute), sizeof(std::uint32_t));
            break;
        case RTA_OIF:
            if (payload >= sizeof(int)) {
                int index = 0;
                std::memcpy(&index, RTA_DATA(attribute), sizeof index);
                route.outputInterfaces.push_back(index);
            }
            break;
        case RTA_MULTIPATH: {
            auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
            int left = static_cast<int>(payload);
            // A length below the record's own size would stall or misplace the walk, and one
            // beyond `left` would read past the attribute. With two 16-byte hops the payload is
            // 32: `left` goes 32, 16, 0 and two interfaces are added.
            while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
                   hop->rtnh_len <= left) {
                route.outputInterfaces.push_back(hop->rtnh_ifindex);
                left -= RTNH_ALIGN(hop->rtnh_len);
                hop = RTNH_NEXT(hop);
            }
            break;
        }
        case RTA_NH_ID:
            route.viaNexthopObject = true;
            break;
        default:
            break;
        }
    }
    return route;
}

// `interrupted` means the dump ran to its end but the table changed meanwhile, so its messages may
// not fit together; `readState` tries again. `failed` comes with a reason in `problem` and is not
// retried.
enum class DumpResult { complete, interrupted, failed };

// Asks for one table and hands each of its messages to `each`.
template <class Each>
DumpResult dump(int fd, std::uint16_t type, unsigned char family, std::uint32_t sequence, Each&& each,
                std::string& problem) {
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            rtmsg route;
        } body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    if (type == RTM_GETLINK) request.body.link.ifi_family = family;
    else request.body.route.rtm_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        problem = std::string("sending the request: ") + std::strerror(errno);
        return DumpResult::failed;
    }
    bool interrupted = false;
    // Static storage keeps 64 KiB off the thread's stack, and the alignment lets the bytes be read
    // as headers. The next receive overwrites them, so `each` has to copy what it wants to keep,
    // as the two parse functions do.
    alignas(nlmsghdr) static thread_local char buffer[64 * 1024];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, dumpTimeoutMilliseconds);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) {
            problem = polled == 0 ? "no answer from the kernel" : std::string("waiting: ") + std::strerror(errno);
            return DumpResult::failed;
        }
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            problem = std::string("reading the answer: ") + std::strerror(errno);
            return DumpResult::failed;
        }
        // Only the kernel speaks for the tables.
        if (from.nl_pid != 0) continue;
        int length = static_cast<int>(received);
        // The kernel's macros compare its unsigned lengths with the signed count they walk down.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
#endif
        // One datagram can hold several messages and a dump can span several datagrams, so running
        // out of messages here only leads to the next receive.
        for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            // The request socket is reused, so answers left over from a dump that was given up may
            // still arrive; their older number tells them apart.
            if (header->nlmsg_seq != sequence) continue;
            // Only noted here, since reading on to NLMSG_DONE takes the rest of this dump off the
            // socket before the next request.
            if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (header->nlmsg_type == NLMSG_DONE) return interrupted ? DumpResult::interrupted : DumpResult::complete;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                problem = std::string("the kernel refused the dump: ") + std::strerror(-error->error);
                return DumpResult::failed;
            }
            each(header);
        }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    }
}

// The tables as they are now into `online`; false, with the reason, when they cannot be read.
bool readState(int fd, std::uint32_t& sequence, bool& online, std::string& problem) {
    // A table that changed while it was dumped is read again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<NetlinkLink> links;
        std::vector<NetlinkRoute> routes;
        auto result = dump(
            fd, RTM_GETLINK, AF_UNSPEC, ++sequence,
            [&](const nlmsghdr* header) {
                if (header->nlmsg_type == RTM_NEWLINK) links.push_back(parseLink(header));
            },
            problem);
        for (const unsigned char family : {AF_INET, AF_INET6}) {
            if (result == DumpResult::failed) break;
            const auto routeResult = dump(
                fd, RTM_GETROUTE, family, ++sequence,
                [&](const nlmsghdr* header) {
                    if (header->nlmsg_type == RTM_NEWROUTE) routes.push_back(parseRoute(header));
                },
                problem);
            // A complete dump must not hide an earlier interruption. If the links were interrupted
            // and both route dumps complete, `result` stays `interrupted` and the whole set is
            // read again.
            if (routeResult != DumpResult::complete) result = routeResult;
        }
        if (result == DumpResult::failed) return false;
        if (result == DumpResult::complete) {
            online = hasUsableDefaultRoute(routes, links);
            return true;
        }
    }
    problem = "the tables kept changing while they were read";
    return false;
}

// Reads what is waiting on the change socket; each message only says that something changed.
// False when the socket broke.
bool drain(int fd) {
    alignas(nlmsghdr) char buffer[16 * 1024];
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        // Reading on until the queue is empty folds a burst of changes into one new read of the
        // tables.
        if (received >= 0) continue;
        if (errno == EINTR) continue;
        // ENOBUFS: changes were lost; the dump that follows sees them anyway.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS;
    }
}

}  // namespace

bool hasUsableDefaultRoute(const std::vector<NetlinkRoute>& routes, const std::vector<NetlinkLink>& links) {
    const auto usable = [](const NetlinkLink& link) {
        // IFF_UP is the administrative setting and IFF_RUNNING the working state, so an interface
        // that is enabled but has no carrier fails.
        return (link.flags & IFF_UP) && (link.flags & IFF_RUNNING) && !(link.flags & IFF_LOOPBACK);
    };
    const auto usableIndex = [&](int index) {
        return std::any_of(links.begin(), links.end(),
                           [&](const NetlinkLink& link) { return link.index == index && usable(link); });
    };
    return std::any_of(routes.begin(), routes.end(), [&](const NetlinkRoute& route) {
        if (route.family != AF_INET && route.family != AF_INET6) return false;
        // Length 0 is the prefix that matches all addresses; a /24 has 24 and is passed over.
        // Unreachable and blackhole defaults drop out by their type.
        if (route.table != RT_TABLE_MAIN || route.type != RTN_UNICAST || route.destinationLength != 0) return false;
        if (std::any_of(route.outputInterfaces.begin(), route.outputInterfaces.end(), usableIndex)) return true;
        return route.viaNexthopObject && std::any_of(links.begin(), links.end(), usable);
    });
}

NetlinkNetworkMonitor::NetlinkNetworkMonitor() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

NetlinkNetworkMonitor::~NetlinkNetworkMonitor() {
    if (thread_.joinable()) {
        // The counter is not read back, so `wake_` stays readable and the stop is seen even if the
        // thread is busy with a dump right now. The join waits for that dump, and the descriptor
        // is closed only once nothing polls it. Destroying the monitor from within `update` would
        // make the thread join itself.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0) ::close(wake_);
}

void NetlinkNetworkMonitor::start(std::function<void(bool online)> update) {
    if (started_.exchange(true)) return;
    // The thread owns its `update` but borrows `this`, which holds because the destructor joins
    // before the members go away.
    thread_ = std::thread([this, update = std::move(update)] { run(update); });
}

void NetlinkNetworkMonitor::run(const std::function<void(bool)>& update) {
    // The socket for changes is open before the first dump, so no change falls in between.
    std::string problem;
    Socket changes(wake_ >= 0 ? openRouteSocket(changeGroups) : -1);
    if (wake_ < 0) problem = "no wake-up descriptor";
    else if (changes.get() < 0) problem = std::strerror(errno);
    Socket requests(problem.empty() ? openRouteSocket(0) : -1);
    if (problem.empty() && requests.get() < 0) problem = std::strerror(errno);
    if (!problem.empty()) {
        // Dictation must not be held offline by a monitor that cannot see: without the socket the
        // network counts as online for the monitor's whole life.
        logger().error("cannot open the routing socket, the network counts as online: %{public}s", problem.c_str());
        update(true);
        return;
    }
    std::uint32_t sequence = 0;
    bool failing = false;
    for (;;) {
        bool online = true;
        problem.clear();
        if (readState(requests.get(), sequence, online, problem)) {
            failing = false;
        } else {
            // Logged once per run of failures; meanwhile the network counts as online, as above.
            if (!failing) logger().error("cannot read the routing tables, the network counts as online: %{public}s",
                                         problem.c_str());
            failing = true;
            online = true;
        }
        // Called after each read even if the value is the same, so the receiver must expect
        // repeats.
        update(online);

        // A change that came in during the read is already queued, so poll returns at once and the
        // tables are read again.
        pollfd ready[2] = {{wake_, POLLIN, 0}, {changes.get(), POLLIN, 0}};
        int polled = 0;
        do {
            polled = ::poll(ready, 2, -1);
        } while (polled < 0 && errno == EINTR);
        // The stop is looked at first, so a pending change does not lead to another report.
        if (polled < 0 || (ready[0].revents & POLLIN)) return;
        if (!drain(changes.get())) {
            logger().error("reading the routing socket failed, no further network changes are seen: %{public}s",
                           std::strerror(errno));
            return;
        }
    }
}

}  // namespace platform
