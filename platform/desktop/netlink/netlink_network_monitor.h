#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/desktop/network_monitor.h"

namespace platform {

// A network interface as the kernel's link table describes it.
struct NetlinkLink {
    int index = 0;
    unsigned flags = 0;  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
};

// A route of the kernel's routing tables.
struct NetlinkRoute {
    int family = 0;              // AF_INET or AF_INET6
    unsigned table = 0;          // RT_TABLE_MAIN is 254
    unsigned type = 0;           // RTN_UNICAST, RTN_UNREACHABLE, ...
    unsigned destinationLength = 0;  // 0: a default route
    // The output interfaces: one, or those of each path of a multipath route.
    std::vector<int> outputInterfaces;
    // The route names a nexthop object instead of an interface.
    bool viaNexthopObject = false;
};

// Whether the machine has a way out: the main table holds an IPv4 or IPv6 default route of the
// unicast kind whose output interface is up, running and not the loopback. A route through a
// nexthop object counts when any such interface exists, since the object is not dumped.
bool hasUsableDefaultRoute(const std::vector<NetlinkRoute>& routes, const std::vector<NetlinkLink>& links);

// The network path monitor over the kernel's routing socket (NETLINK_ROUTE): a thread of its own
// listens to link, address and route changes and reports, at start and after every burst of
// changes, whether `hasUsableDefaultRoute` holds for the tables as they are then.
class NetlinkNetworkMonitor final : public NetworkMonitor {
public:
    NetlinkNetworkMonitor();
    // Stops the thread and waits for it; `update` is not called afterwards.
    ~NetlinkNetworkMonitor() override;
    NetlinkNetworkMonitor(const NetlinkNetworkMonitor&) = delete;
    NetlinkNetworkMonitor& operator=(const NetlinkNetworkMonitor&) = delete;

    // Once; later calls are ignored. `update` runs on the monitor's thread.
    void start(std::function<void(bool online)> update) override;

private:
    void run(const std::function<void(bool)>& update);

    int wake_ = -1;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

}  // namespace platform
