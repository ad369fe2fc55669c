/*
 * Checks `hasUsableDefaultRoute` on hand-made tables, without a socket or a thread. The rows of
 * one parameterised test are built from a main-table unicast default route, some with a field
 * altered, so a wrong answer points at the condition that row is about.
 */
#include "platform/desktop/netlink/netlink_network_monitor.h"

#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace platform {
namespace {

constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;
constexpr int loopback = 1, wired = 2, wifi = 3;

// Only `wired` passes the link check here: the first is a loopback and the third is not running.
// Index 9, which one row uses, is absent and so counts as unusable.
const std::vector<NetlinkLink> links = {
    {loopback, upRunning | IFF_LOOPBACK},
    {wired, upRunning},
    {wifi, IFF_UP},  // no carrier
};

// `destinationLength` stays 0 and `viaNexthopObject` false from the struct's defaults, so with an
// IP family the route counts exactly when one of `interfaces` works.
NetlinkRoute defaultRoute(std::vector<int> interfaces, int family = AF_INET) {
    NetlinkRoute route;
    route.family = family;
    route.table = RT_TABLE_MAIN;
    route.type = RTN_UNICAST;
    route.outputInterfaces = std::move(interfaces);
    return route;
}

// The route is a copy, so a row can alter one field and still be written as a single expression.
template <class Change>
NetlinkRoute changed(NetlinkRoute route, Change change) {
    change(route);
    return route;
}

// `name` becomes part of the test's name, so it has to be unique and free of spaces and
// punctuation.
struct RouteCase {
    std::string name;
    std::vector<NetlinkRoute> routes;
    std::vector<NetlinkLink> links;
    bool online;
};

class DefaultRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DefaultRouteTest, OnlineMeansADefaultRouteThroughAWorkingInterface) {
    EXPECT_EQ(hasUsableDefaultRoute(GetParam().routes, GetParam().links), GetParam().online);
}

// In MultipathWithOneWorkingPath the interfaces are 3 and 2: 3 is up but not running, 2 is both,
// so the answer is true; with 3 and 1 it is false. Rows that need other links bring their own
// table, such as the one where index 2 is running but not up.
INSTANTIATE_TEST_SUITE_P(
    Tables, DefaultRouteTest,
    ::testing::Values(
        RouteCase{"NoRoutes", {}, links, false},
        RouteCase{"IPv4DefaultThroughAWorkingLink", {defaultRoute({wired})}, links, true},
        RouteCase{"IPv6DefaultThroughAWorkingLink", {defaultRoute({wired}, AF_INET6)}, links, true},
        RouteCase{"DefaultThroughALinkWithoutCarrier", {defaultRoute({wifi})}, links, false},
        RouteCase{"DefaultThroughALinkThatIsDown", {defaultRoute({wired})}, {{wired, IFF_RUNNING}}, false},
        RouteCase{"DefaultThroughTheLoopback", {defaultRoute({loopback})}, links, false},
        RouteCase{"DefaultThroughAnUnknownLink", {defaultRoute({9})}, links, false},
        RouteCase{"OnlyASubnetRoute",
                  {changed(defaultRoute({wired}), [](auto& r) { r.destinationLength = 24; })}, links, false},
        RouteCase{"DefaultInAnotherTable",
                  {changed(defaultRoute({wired}), [](auto& r) { r.table = 1000; })}, links, false},
        RouteCase{"DefaultInTheLocalTable",
                  {changed(defaultRoute({wired}), [](auto& r) { r.table = RT_TABLE_LOCAL; })}, links, false},
        RouteCase{"UnreachableDefault",
                  {changed(defaultRoute({wired}), [](auto& r) { r.type = RTN_UNREACHABLE; })}, links, false},
        RouteCase{"BlackholeDefault",
                  {changed(defaultRoute({}), [](auto& r) { r.type = RTN_BLACKHOLE; })}, links, false},
        RouteCase{"OtherFamily", {defaultRoute({wired}, AF_BRIDGE)}, links, false},
        RouteCase{"MultipathWithOneWorkingPath", {defaultRoute({wifi, wired})}, links, true},
        RouteCase{"MultipathWithoutWorkingPath", {defaultRoute({wifi, loopback})}, links, false},
        RouteCase{"SecondDefaultWorks", {defaultRoute({wifi}), defaultRoute({wired}, AF_INET6)}, links, true},
        RouteCase{"NexthopObjectWithAWorkingLink",
                  {changed(defaultRoute({}), [](auto& r) { r.viaNexthopObject = true; })}, links, true},
        RouteCase{"NexthopObjectWithoutWorkingLink",
                  {changed(defaultRoute({}), [](auto& r) { r.viaNexthopObject = true; })},
                  {{loopback, upRunning | IFF_LOOPBACK}, {wifi, IFF_UP}}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace platform
