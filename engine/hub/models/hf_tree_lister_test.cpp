/*
 * Drives the tree lister against a loopback HTTP server that plays the hub, so addresses, headers,
 * paging and error mapping pass through a real HTTP exchange. A test scripts `pages`, calls
 * list(), which runs listTree with fetchPage as its fetcher, and then compares the files returned,
 * the request targets the server recorded and, where paging is cut short, the console lines. The
 * base URL and the offline flag are not passed in but set through ModelRegistry and ModelHub, so
 * the fixture resets them after each test.
 */
#include "engine/hub/models/hf_tree_lister.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "tests/support/loopback_http_server.h"

namespace coravox {
namespace {

using testsupport::HttpReply;

// Target of the first root page for the repository and revision that list() asks for. A
// subdirectory's first page is this plus "/" and its path, as in ".../tree/main/d".
constexpr const char* kRoot = "/api/models/Quarnel/x/tree/main";

// Without a link the reply has no "Link" header, which makes it the last page of its directory.
// The link goes in exactly as given, so a test can try path-only, scheme-relative and absolute
// targets.
HttpReply page(std::string body, std::string link = {}) {
    HttpReply reply = HttpReply::ok(std::move(body), "application/json");
    if (!link.empty()) reply.headers.set("Link", "<" + link + ">; rel=\"next\"");
    return reply;
}

// A small hub: replies by request target, 404 for anything unscripted.
class TreeListerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.url(""));
        // The map is read at request time, so a test may script new pages between two listings.
        // The key is the whole target with its query: "?cursor=2" is a page of its own.
        hub.setHandler([this](const testsupport::RecordedHttpRequest& request) {
            const auto found = pages.find(request.target);
            // The body is a JSON object, not an array, so a request the test did not foresee makes
            // the listing throw instead of passing for an empty directory.
            return found != pages.end() ? found->second : HttpReply::withStatus(404, "{\"error\":\"no\"}");
        });
    }
    // Both settings outlive the fixture; left in place, they would point later tests at a server
    // that is gone or keep them offline.
    void TearDown() override {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelHub::setOfflineMode(false);
    }

    std::vector<RemoteFile> list(std::string_view path = "",
                                 HFTreeLister::Include include = [](const std::string&, bool) { return true; }) {
        return HFTreeLister::listTree("Quarnel/x", "main", path, include, [this](const std::string& url) {
            // The fixed environment supplies the token, so the result does not depend on the
            // HF_TOKEN of the machine. A default stop token never asks for a stop.
            return HFTreeLister::fetchPage(url, session, {}, fixedEnvironment({{"HF_TOKEN", "secret"}}));
        });
    }

    // Targets in the order recorded. Comparing the whole list checks the order of the walk and
    // also that no extra request was made.
    std::vector<std::string> targets() const {
        std::vector<std::string> result;
        for (const auto& request : hub.requests()) result.push_back(request.target);
        return result;
    }

    testsupport::LoopbackHttpServer hub;
    platform::HttpClient session;
    std::map<std::string, HttpReply> pages;  // set before the first request
};

TEST_F(TreeListerTest, ReadsEntriesWithTheirSizesAndContentIdentities) {
    // The entry's own size counts, not the one under "lfs" (100, not 7), while an "lfs" oid wins
    // over the blob's. An "lfs" key that is null or has no oid leaves the identity empty and does
    // not fall back to the blob oid. A size that is fractional, a string or too large becomes -1,
    // but 1.0 is read as 1. Entries without a string path or a known type are dropped.
    pages[kRoot] = page(R"([
        {"type":"file","path":"model.bin","size":100,"oid":"blob1","lfs":{"oid":"sha256a","size":7}},
        {"type":"file","path":"config.json","size":12,"oid":"blob2"},
        {"type":"file","path":"nulllfs.bin","size":1.0,"oid":"blob3","lfs":null},
        {"type":"file","path":"nooid.bin","size":2.5,"oid":"blob4","lfs":{"size":3}},
        {"type":"file","path":"bare.bin","size":"5","oid":7},
        {"type":"file","path":"huge.bin","size":18446744073709551615},
        {"type":"file","size":9},
        {"type":"file","path":3},
        {"path":"untyped.bin"},
        {"type":"symlink","path":"link"},
        {"type":"directory","path":"skipped"}
    ])");
    const auto files = list("", [](const std::string& path, bool directory) { return !directory || path != "skipped"; });
    EXPECT_EQ(files, (std::vector<RemoteFile>{
                         {"model.bin", 100, RemoteFile::ContentID::lfsSHA256("sha256a")},
                         {"config.json", 12, RemoteFile::ContentID::gitBlobSHA1("blob2")},
                         {"nulllfs.bin", 1, std::nullopt},
                         {"nooid.bin", -1, std::nullopt},
                         {"bare.bin", -1, std::nullopt},
                         {"huge.bin", -1, std::nullopt},
                     }));
    // A refused directory costs no request: only the root was asked for.
    EXPECT_EQ(targets(), std::vector<std::string>{kRoot});
    EXPECT_EQ(hub.requests().at(0).headers.get("Authorization"), "Bearer secret");
}

// A directory is walked to its end where its entry stands. So d, with its subdirectory e and its
// later pages, comes before b, and the root's second page with c comes last.
TEST_F(TreeListerTest, FollowsPagesAndDescendsDepthFirstWhereThePredicateAllows) {
    pages[kRoot] = page(R"([{"type":"file","path":"a"},{"type":"directory","path":"d"},
                            {"type":"directory","path":"no"},{"type":"file","path":"b"}])",
                        "/api/models/Quarnel/x/tree/main?cursor=2");
    pages["/api/models/Quarnel/x/tree/main?cursor=2"] = page(R"([{"type":"file","path":"c"}])");
    // This link is absolute and the next one, "/d3", is only a path; both stay on the hub and are
    // followed.
    pages["/api/models/Quarnel/x/tree/main/d"] =
        page(R"([{"type":"file","path":"d/x"},{"type":"directory","path":"d/e"}])", hub.url("/d2"));
    pages["/d2"] = page("[]", "/d3");  // an empty page still has a successor
    pages["/d3"] = page(R"([{"type":"file","path":"d/y"},{"type":"file","path":"d/skip"}])");
    pages["/api/models/Quarnel/x/tree/main/d/e"] = page(R"([{"type":"file","path":"d/e/z"}])");

    // Records each question put to the predicate. Index 0 is the file a, index 1 the directory d,
    // which must arrive with true.
    std::vector<std::pair<std::string, bool>> asked;
    const auto files = list("", [&](const std::string& path, bool directory) {
        asked.emplace_back(path, directory);
        return path != "no" && path != "d/skip";
    });
    std::vector<std::string> paths;
    for (const RemoteFile& file : files) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "d/x", "d/e/z", "d/y", "b", "c"}));
    // d/e is asked for before /d2, because its entry stands on d's first page. "no" does not
    // appear at all.
    EXPECT_EQ(targets(), (std::vector<std::string>{kRoot, "/api/models/Quarnel/x/tree/main/d",
                                                   "/api/models/Quarnel/x/tree/main/d/e", "/d2", "/d3",
                                                   "/api/models/Quarnel/x/tree/main?cursor=2"}));
    EXPECT_EQ(asked.at(1), (std::pair<std::string, bool>{"d", true}));
}

// Links are compared after being resolved to full addresses: /b leads back to the root by an
// absolute link, /sub-self to itself by a path, and both count as repeats.
TEST_F(TreeListerTest, ARepeatedPageAddressEndsPagingWithWhatWasListed) {
    hubtest::ScopedConsoleLines console;
    const std::string root = hub.url(kRoot);
    pages[kRoot] = page(R"([{"type":"file","path":"a"},{"type":"directory","path":"sub"}])", "/b");
    pages["/b"] = page(R"([{"type":"file","path":"b"}])", root);
    pages["/api/models/Quarnel/x/tree/main/sub"] = page(R"([{"type":"file","path":"sub/s"}])", "/sub-self");
    pages["/sub-self"] = page(R"([{"type":"file","path":"sub/t"}])", "/sub-self");

    const auto files = list();
    // In order: a, sub/s, sub/t, b. The repeat in sub ends only the paging of sub; the root still
    // goes on to /b.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[1].path, "sub/s");
    EXPECT_EQ(files[3].path, "b");
    // The warning for sub comes first, since sub is walked while the root's first page is being
    // handled. Each directory counts its own pages, two in both cases.
    EXPECT_EQ(console.take(),
              (std::vector<std::string>{
                  "[WARN] [Coravox.HFTreeLister] Pagination cursor for sub repeats " + hub.url("/sub-self") +
                      "; stopping after 2 page(s).",
                  "[WARN] [Coravox.HFTreeLister] Pagination cursor for repo root repeats " + root +
                      "; stopping after 2 page(s).",
              }));
    EXPECT_EQ(hub.requestCount(), 4u);

    // The first address of a directory counts as asked for too, so a page that links to itself
    // stops after one page.
    pages.clear();
    pages[kRoot] = page(R"([{"type":"file","path":"only"}])", root);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(console.take(), std::vector<std::string>{"[WARN] [Coravox.HFTreeLister] Pagination cursor for repo "
                                                       "root repeats " + root + "; stopping after 1 page(s)."});
}

TEST_F(TreeListerTest, ALinkOffTheHubsOriginIsNeverRequested) {
    hubtest::ScopedConsoleLines console;
    testsupport::LoopbackHttpServer elsewhere;
    // If a link were followed here, the listing would hold a second file, "planted".
    elsewhere.respondWith(page(R"([{"type":"file","path":"planted"}])"));
    // The first two links name another port, one in full and one that takes over the hub's scheme.
    // The third keeps the hub's host and port and changes only the scheme, which is enough to
    // leave the hub.
    const std::string links[] = {
        elsewhere.url("/api/models/Quarnel/x/tree/main?cursor=2"),
        "//127.0.0.1:" + std::to_string(elsewhere.port()) + "/next",
        "https://127.0.0.1:" + std::to_string(hub.port()) + "/next",
    };
    for (const std::string& link : links) {
        pages[kRoot] = page(R"([{"type":"file","path":"a"}])", link);
        const auto files = list();
        ASSERT_EQ(files.size(), 1u) << link;
        EXPECT_EQ(files[0].path, "a");
        EXPECT_EQ(console.take(), std::vector<std::string>{"[WARN] [Coravox.HFTreeLister] Pagination link for repo "
                                                           "root leaves the hub; stopping after 1 page(s)."});
    }
    // Zero requests show that the link is refused before anything is sent, not after the reply is
    // read.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(TreeListerTest, FailuresEndTheWholeListing) {
    // The status is 0 for kinds other than rateLimited. The text is compared with the message for
    // rateLimited and with the path for htmlErrorResponse, and is left blank where neither is
    // checked.
    struct Case {
        HttpReply reply;
        DownloadError::Kind kind;
        int status;
        std::string text;  // message or path
    };
    // The 503 carries a valid empty array, so the status must be judged before the body. In the
    // last case a single element that is not an object fails the page, whereas an object with
    // missing fields is merely dropped.
    const Case cases[] = {
        {HttpReply::withStatus(503, "[]"), DownloadError::Kind::rateLimited, 503,
         "Rate limited while listing files in sub (HTTP 503)"},
        {HttpReply::withStatus(404, R"({"error":"Repository not found"})"), DownloadError::Kind::invalidResponse, 0,
         ""},
        {HttpReply::withStatus(404, "<!DOCTYPE html><html>Not found</html>"), DownloadError::Kind::htmlErrorResponse,
         0, "sub"},
        {page(R"([{"type":"file","path":"sub/a"}, 3])"), DownloadError::Kind::invalidResponse, 0, ""},
    };
    for (const Case& c : cases) {
        pages[kRoot] = page(R"([{"type":"file","path":"a"},{"type":"directory","path":"sub"}])");
        pages["/api/models/Quarnel/x/tree/main/sub"] = page(R"([{"type":"file","path":"sub/a"}])", "/sub2");
        // The failure comes on the second page of sub, when a and sub/a are already listed; the
        // throw shows that a partial list is not returned.
        pages["/sub2"] = c.reply;
        try {
            list();
            ADD_FAILURE() << "listed";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text;
            EXPECT_EQ(error.statusCode(), c.status);
            if (c.kind == DownloadError::Kind::rateLimited) {
                EXPECT_EQ(error.message(), c.text);
            }
            if (c.kind == DownloadError::Kind::htmlErrorResponse) {
                EXPECT_EQ(error.path(), c.text);
            }
        }
    }
    // For the root the message has no "in ..." part, as there is no directory path to name.
    pages[kRoot] = HttpReply::withStatus(429, "[]");
    try {
        list();
        ADD_FAILURE() << "listed";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.message(), "Rate limited while listing files (HTTP 429)");
    }
    // The parser's own exception comes through and is not wrapped in a DownloadError.
    pages[kRoot] = page("not json");
    EXPECT_THROW(list(), nlohmann::json::parse_error);
}

// The predicate accepts everything here, so it is the lister that refuses. Entering an entry that
// names the listed directory itself or one above it would walk in circles.
TEST_F(TreeListerTest, OnlyDirectoriesBelowTheListedOneAreEntered) {
    pages[kRoot] = page(R"([{"type":"directory","path":""},{"type":"directory","path":"sub"}])");
    // Seen from "sub", the entries are the directory itself, the root, a name that is only a
    // prefix of its text, and its own path with an empty last component. None lies below it.
    pages["/api/models/Quarnel/x/tree/main/sub"] =
        page(R"([{"type":"directory","path":"sub"},{"type":"directory","path":""},{"type":"directory","path":"su"},
                 {"type":"directory","path":"sub/"},{"type":"file","path":"sub/a"}])");
    const auto files = list();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "sub/a");
    EXPECT_EQ(hub.requestCount(), 2u);
}

TEST_F(TreeListerTest, OfflineModeSendsNothing) {
    ModelHub::setOfflineMode(true);
    try {
        // The "%20" reaches the URL as an escape, and the error's operation shows it decoded, as a
        // space.
        list("dir%20x");
        ADD_FAILURE() << "listed";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
        EXPECT_EQ(error.operation(), "listTree(/api/models/Quarnel/x/tree/main/dir x)");
    }
    EXPECT_EQ(hub.requestCount(), 0u);
}

TEST_F(TreeListerTest, TheTokenStaysWithTheHub) {
    testsupport::LoopbackHttpServer elsewhere;
    // Calls fetchPage directly, since listTree would not follow a link to this server. It differs
    // from the base URL set in SetUp, so the request goes out but without the token.
    HFTreeLister::fetchPage(elsewhere.url("/x"), session, {}, fixedEnvironment({{"HF_TOKEN", "secret"}}));
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_EQ(elsewhere.requests().at(0).headers.get("Authorization"), std::nullopt);
}

}  // namespace
}  // namespace coravox
