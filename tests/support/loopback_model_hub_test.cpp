/*
 * Checks the loopback model hub by sending real HTTP requests to it through the platform's client
 * and comparing the replies. The fixture starts a fresh hub for each test and fills one repository
 * with four files, and the tests then list, download, redirect, break or change them. Faults are
 * queued on the hub before the request they should hit, and a later plain request shows that the
 * fault was used up.
 */
#include "tests/support/loopback_model_hub.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/net/http_client.h"
#include "platform/net/net_error.h"

namespace testsupport {
namespace {

constexpr std::string_view kRepo = "owner/model";
// Twenty bytes in which offsets 0 to 9 are digits and 10 to 19 are "a" to "j", so a range from 15
// must give "fghij".
const std::string kContent = "0123456789abcdefghij";

// Redirects stay unfollowed unless asked for, so a test sees the hub's own reply by default.
platform::HttpResponse get(const std::string& url, platform::HttpHeaders headers = {}, bool follow = false) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.timeout = std::chrono::seconds(10);
    platform::HttpClientOptions options;
    options.followRedirects = follow;
    return platform::HttpClient(options).send(request);
}

class LoopbackModelHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        HubFile weights = HubFile::of("weights.bin", kContent);
        weights.etag = "\"e1\"";
        weights.lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
        weights.lfsOid = "abc";
        hub.addFile(kRepo, "main", weights);
        // Two files under "sub" must show up as a single directory entry in the root listing.
        hub.addFile(kRepo, "main", HubFile::of("sub/a.json", "{}"));
        hub.addFile(kRepo, "main", HubFile::of("sub/b.json", "[]"));
        HubFile far = HubFile::of("far.bin", kContent);
        far.onContentHost = true;
        hub.addFile(kRepo, "main", far);
    }
    std::string resolve(std::string_view path) const {
        return hub.baseURL() + "/" + std::string(kRepo) + "/resolve/main/" + std::string(path);
    }
    LoopbackModelHub hub;
};

TEST_F(LoopbackModelHubTest, TreePagesFollowTheirLinksOneLevelAtATime) {
    // The root has three entries (weights.bin, sub, far.bin), so a page size of 2 gives pages of 2
    // and 1.
    hub.setPageSize(2);
    std::vector<std::string> paths;
    std::optional<std::string> url = hub.baseURL() + "/api/models/owner/model/tree/main";
    int pages = 0;
    while (url) {
        const platform::HttpResponse page = get(*url);
        ASSERT_EQ(page.status, 200);
        for (const auto& entry : nlohmann::json::parse(page.body)) {
            paths.push_back(entry.at("type").get<std::string>() + ":" + entry.at("path").get<std::string>());
            if (entry.at("path") == "weights.bin") {
                EXPECT_EQ(entry.at("lfs").at("oid"), "abc");
                EXPECT_EQ(entry.at("size"), kContent.size());
            }
        }
        // Cleared before the header is looked at, so a page without a "Link" ends the loop.
        url.reset();
        if (auto link = page.headers.get("Link")) {
            ASSERT_TRUE(link->ends_with(">; rel=\"next\""));
            // Takes what stands between the angle brackets: for "<abc>; rel=..." the ">" is at
            // index 4, so 3 characters from index 1 are kept.
            url = link->substr(1, link->find('>') - 1);
        }
        ++pages;
    }
    EXPECT_EQ(pages, 2);
    // Entries are expected in the order the files were added, not sorted by name or type.
    EXPECT_EQ(paths, (std::vector<std::string>{"file:weights.bin", "directory:sub", "file:far.bin"}));

    const auto sub = nlohmann::json::parse(get(hub.baseURL() + "/api/models/owner/model/tree/main/sub").body);
    ASSERT_EQ(sub.size(), 2u);
    // Paths stay relative to the repository even when a subdirectory is listed.
    EXPECT_EQ(sub[1].at("path"), "sub/b.json");
}

TEST_F(LoopbackModelHubTest, RangesHonourTheValidator) {
    // An empty `range` or `ifRange` means the header is not sent; an empty `contentRange` means
    // the reply must not carry one.
    struct Case {
        std::optional<std::string> range;
        std::optional<std::string> ifRange;
        int status;
        std::string body;
        std::optional<std::string> contentRange;
    };
    // The ETag and the date both count as a current validator, and a range without one is honoured
    // too. Offset 20 equals the file size, so it is the first offset that gets 416.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 200, kContent, std::nullopt},
        {"bytes=15-", "\"e1\"", 206, "fghij", "bytes 15-19/20"},
        {"bytes=15-", "Sun, 06 Nov 1994 08:49:37 GMT", 206, "fghij", "bytes 15-19/20"},
        {"bytes=15-", std::nullopt, 206, "fghij", "bytes 15-19/20"},
        {"bytes=15-", "\"stale\"", 200, kContent, std::nullopt},
        {"bytes=20-", "\"e1\"", 416, "", "bytes */20"},
    };
    for (const Case& c : cases) {
        platform::HttpHeaders headers;
        if (c.range) headers.set("Range", *c.range);
        if (c.ifRange) headers.set("If-Range", *c.ifRange);
        const platform::HttpResponse response = get(resolve("weights.bin"), headers);
        SCOPED_TRACE(c.range.value_or("-") + " " + c.ifRange.value_or("-"));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.headers.get("Content-Range"), c.contentRange);
        EXPECT_EQ(response.headers.get("ETag"), "\"e1\"");
    }
}

TEST_F(LoopbackModelHubTest, RedirectsToTheContentHostAndRecordsBothHops) {
    const platform::HttpResponse response = get(resolve("far.bin"), {{"X-Probe", "1"}}, true);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, kContent);
    // An assertion that ends the test, because the next line indexes the first element.
    ASSERT_EQ(hub.contentRequests().size(), 1u);
    EXPECT_EQ(hub.contentRequests()[0].target, "/files/owner/model/resolve/main/far.bin");
    // One request is the resolve URL on the hub, the other the redirected download.
    EXPECT_EQ(hub.fileRequests().size(), 2u);
}

TEST_F(LoopbackModelHubTest, QueuedFaultsComeFirstThenTheNormalAnswer) {
    hub.failNext("weights.bin", LoopbackModelHub::rateLimited(503, "10"));
    hub.failNext("weights.bin", LoopbackModelHub::htmlPage(200));
    const platform::HttpResponse limited = get(resolve("weights.bin"));
    EXPECT_EQ(limited.status, 503);
    EXPECT_EQ(limited.headers.get("Retry-After"), "10");
    const platform::HttpResponse portal = get(resolve("weights.bin"));
    // The page comes with status 200, so only its type and body tell it from the real file.
    EXPECT_EQ(portal.headers.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(portal.body.starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(get(resolve("weights.bin")).body, kContent);
}

TEST_F(LoopbackModelHubTest, AnInterruptedBodyEndsTheTransferAsALostConnection) {
    hub.interruptNext("weights.bin", 5);
    std::string received;
    platform::HttpRequest request;
    request.url = resolve("weights.bin");
    try {
        platform::HttpClient().stream(request, {.onResponse = {}, .onData = [&](std::string_view b) { received += b; }});
        // Reached only if `stream` returns normally, which would mean the short body passed for a
        // whole one.
        FAIL() << "the cut body was taken as complete";
    } catch (const platform::NetError& error) {
        EXPECT_EQ(error.kind(), platform::NetErrorKind::connectionLost) << error.what();
    }
    // The bytes before the cut, "01234", must still reach the callback although the transfer then
    // throws.
    EXPECT_EQ(received, kContent.substr(0, 5));
    EXPECT_EQ(get(resolve("weights.bin")).body, kContent);
}

TEST_F(LoopbackModelHubTest, AChangedFileGetsNewValidators) {
    HubFile changed = HubFile::of("weights.bin", "new");
    changed.etag = "\"e2\"";
    hub.changeFile(kRepo, "main", changed);
    // The old validator no longer matches, so the range is ignored and the whole "new" is sent;
    // honouring it would have given "ew" with 206.
    const platform::HttpResponse response = get(resolve("weights.bin"), {{"Range", "bytes=1-"}, {"If-Range", "\"e1\""}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "new");
    EXPECT_EQ(response.headers.get("ETag"), "\"e2\"");
}

}  // namespace
}  // namespace testsupport
