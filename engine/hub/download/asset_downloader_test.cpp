/*
 * These tests run the downloader against an HTTP server on the loopback interface and a temporary
 * folder. Most cases go through both transfer modes, since the two take different routes to the
 * disk but must give the same result. After a call the tests look at four things: the
 * destination's content, the other entries in its folder, the number of requests the server saw
 * and the log lines written. Failures come from chosen server paths, from callables that throw and
 * from offline mode.
 */
#include "engine/hub/download/asset_downloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "platform/log/capture_log_sink.h"
#include "platform/net/net_error.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using testsupport::HttpReply;
using testsupport::readFile;
using testsupport::writeFile;

// Selects the transfer route, so that one table can run the same case through both.
enum class Mode { data, file };

const char* modeName(Mode mode) { return mode == Mode::data ? "data" : "file"; }

// Builds the mode with the handler the downloader itself provides; tests that need to watch or
// break the handler make their own.
AssetDownloader::TransferMode stockMode(Mode mode) {
    return mode == Mode::data ? AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter)
                              : AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover);
}

// A type of its own, so that EXPECT_THROW proves the callable's exception arrived as it was
// thrown, not wrapped or replaced.
struct WriterFailure : std::runtime_error {
    WriterFailure() : std::runtime_error("disk full") {}
};

// Everything in the folder, relative to it: shows what a failed call left behind.
std::set<std::string> entriesBelow(const fs::path& folder) {
    std::set<std::string> entries;
    // A missing folder counts as empty, because the directory iterator would throw on it.
    if (!fs::exists(folder)) return entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries.insert(fs::relative(entry.path(), folder).string());
    }
    return entries;
}

class AssetDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each path stands for one kind of reply. An unlisted path gets 500, so a mistyped one
        // makes the test fail instead of passing by chance.
        server.setHandler([](const testsupport::RecordedHttpRequest& request) {
            if (request.target == "/lexicon.txt") return HttpReply::ok("lexicon body");
            if (request.target == "/missing") return HttpReply::withStatus(404, "<html>not here</html>");
            if (request.target == "/empty") return HttpReply::withStatus(204);
            // Without a status line there is no HTTP status; the client reports 0, which the asset
            // error turns into -1.
            if (request.target == "/not-http") {
                HttpReply reply;
                reply.raw = "just some bytes, no status line\n";
                return reply;
            }
            // The body has 4096 bytes but the connection is set to close after 100, so the
            // transfer breaks off under a status that was already accepted.
            if (request.target == "/cut") {
                HttpReply reply = HttpReply::ok(std::string(4096, 'x'));
                reply.closeAfter = 100;
                return reply;
            }
            return HttpReply::withStatus(500);
        });
    }
    // Offline mode is set through a static call and outlives the fixture, so it is switched off
    // here even when a test has failed halfway.
    void TearDown() override { ModelHub::setOfflineMode(false); }

    AssetDownloader::Descriptor descriptor(std::string path, fs::path destination, bool skipIfExists,
                                           AssetDownloader::TransferMode mode) const {
        // The description is the same for all assets, which is why "voice pack" turns up in the
        // expected error texts and operation names.
        return {"voice pack", server.url(path), std::move(destination), skipIfExists, std::move(mode)};
    }
    fs::path ensure(const AssetDownloader::Descriptor& asset) const {
        return AssetDownloader::ensure(asset, session, logger);
    }
    // The test logger's lines at `level`; their texts are private in the unified log.
    std::size_t lines(const platform::ScopedLogCapture& capture, platform::LogLevel level) const {
        std::size_t count = 0;
        // The comparison adds 1 for a match and 0 otherwise. Matching the category leaves out
        // lines that other components log during the call.
        for (const auto& record : capture.records()) count += record.category == logger.category() && record.level == level;
        return count;
    }

    testsupport::LoopbackHttpServer server;
    testsupport::TempDir folder;
    platform::HttpClient session;
    AppLogger logger{"AssetDownloaderTest"};
};

TEST_F(AssetDownloaderTest, AnExistingFileIsKeptOnlyWhenAskedToSkipIt) {
    struct Case {
        Mode mode;
        bool skipIfExists;
        // Optional, because an empty file and no file are different cases: the first is kept, the
        // second is downloaded.
        std::optional<std::string> existing;  // none: no file yet
        std::size_t requests;
        std::string contentAfter;
        std::size_t infoLines;
    };
    // Two info lines mean "Downloading" and then "Cached". None are written when the file is kept,
    // because that return comes before any logging.
    const Case cases[] = {
        {Mode::data, true, "", 0, "", 0},  // even an empty file counts, and is not examined
        {Mode::file, true, "", 0, "", 0},
        {Mode::data, true, std::nullopt, 1, "lexicon body", 2},
        {Mode::file, true, std::nullopt, 1, "lexicon body", 2},
        {Mode::data, false, "old lexicon", 1, "lexicon body", 2},
        {Mode::file, false, "old lexicon", 1, "lexicon body", 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.mode)) + " skip=" + (c.skipIfExists ? "true" : "false") +
                     (c.existing ? " existing" : " none"));
        // A folder for each case, so that the listing below shows only what this case left there.
        const fs::path destination = folder.path() / ("case" + std::to_string(index++)) / "lexicon.txt";
        if (c.existing) writeFile(destination, *c.existing);
        // The server counts over the whole test, so a case is measured by the difference.
        const std::size_t before = server.requestCount();
        platform::ScopedLogCapture capture;

        EXPECT_EQ(ensure(descriptor("/lexicon.txt", destination, c.skipIfExists, stockMode(c.mode))), destination);

        EXPECT_EQ(server.requestCount() - before, c.requests);
        EXPECT_EQ(readFile(destination), c.contentAfter);
        EXPECT_EQ(lines(capture, platform::LogLevel::info), c.infoLines);
        // The single name also proves that no temporary file stayed behind in file mode.
        EXPECT_EQ(entriesBelow(destination.parent_path()), std::set<std::string>{"lexicon.txt"});
    }
    // The requests of all cases together: each is a GET that carries no token.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.headers.contains("Authorization"));
    }
}

TEST_F(AssetDownloaderTest, MissingFoldersAreCreated) {
    for (Mode mode : {Mode::data, Mode::file}) {
        SCOPED_TRACE(modeName(mode));
        // The mode's name in the path gives the second round folders that do not exist yet either.
        const fs::path destination = folder.path() / modeName(mode) / "kokoro" / "voices" / "lexicon.txt";
        ensure(descriptor("/lexicon.txt", destination, false, stockMode(mode)));
        EXPECT_EQ(readFile(destination), "lexicon body");
    }
}

TEST_F(AssetDownloaderTest, AFailedStatusOrANonHTTPReplyLeavesTheEarlierFile) {
    struct Case {
        Mode mode;
        std::string url;  // a path on the server, or a whole URL
        int status;
    };
    const fs::path local = folder.path() / "source.txt";
    writeFile(local, "local bytes");
    // The file is there and readable, but its scheme is neither http nor https, so the call is
    // refused with -1 before any request.
    const std::string fileURL = "file://" + local.string();
    const Case cases[] = {
        {Mode::data, "/missing", 404},  {Mode::file, "/missing", 404}, {Mode::data, "/not-http", -1},
        {Mode::file, "/not-http", -1},  {Mode::data, fileURL, -1},     {Mode::file, fileURL, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.mode)) + " " + c.url);
        const fs::path destination = folder.path() / "assets" / "lexicon.txt";
        // All cases share one destination, so the earlier content is written anew before each of
        // them.
        writeFile(destination, "earlier lexicon");
        AssetDownloader::Descriptor asset = descriptor(c.url, destination, false, stockMode(c.mode));
        // The helper places every path on the test server, so a whole URL has to replace the
        // result afterwards.
        if (c.url.front() != '/') asset.remoteURL = c.url;
        platform::ScopedLogCapture capture;
        try {
            ensure(asset);
            // Records a failure without throwing; the checks below the catch still run.
            ADD_FAILURE() << "ensure succeeded";
        } catch (const AssetDownloader::Error& error) {
            EXPECT_EQ(error.statusCode(), c.status);
            EXPECT_EQ(error.description(), "voice pack");
            EXPECT_EQ(std::string(error.what()),
                      "Unexpected response (status " + std::to_string(c.status) + ") while downloading voice pack");
        }
        // The status is judged before the writer or the mover is called, so the old file is still
        // the one on disk.
        EXPECT_EQ(readFile(destination), "earlier lexicon");
        EXPECT_EQ(entriesBelow(destination.parent_path()), std::set<std::string>{"lexicon.txt"});
        EXPECT_EQ(lines(capture, platform::LogLevel::info), 1u);  // "Downloading", never "Cached"
    }
}

TEST_F(AssetDownloaderTest, FetchDataReturnsTheBodyOrTheStatus) {
    struct Case {
        std::string path;
        // None marks a path whose fetch must throw, so that an empty body can stay a proper
        // result, as it is for "/empty".
        std::optional<std::string> body;  // none: fails
        int status;
    };
    const Case cases[] = {
        {"/lexicon.txt", "lexicon body", 200},
        {"/empty", "", 204},
        {"/missing", std::nullopt, 404},
        {"/not-http", std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::ScopedLogCapture capture;
        try {
            // A string never equals an empty optional, so a fetch that should have thrown but
            // returned fails this comparison.
            EXPECT_EQ(AssetDownloader::fetchData(server.url(c.path), "phonemes", session, logger), c.body);
        } catch (const AssetDownloader::Error& error) {
            // Catches the opposite mistake, an error for a path that should have given a body.
            EXPECT_FALSE(c.body.has_value());
            EXPECT_EQ(error.statusCode(), c.status);
            EXPECT_EQ(std::string(error.what()),
                      "Unexpected response (status " + std::to_string(c.status) + ") while downloading phonemes");
        }
        // The debug line is written before the request, so failed fetches have it too.
        EXPECT_EQ(lines(capture, platform::LogLevel::debug), 1u);
    }
}

TEST_F(AssetDownloaderTest, NoContentHandsTheCallableAnEmptyBody) {
    // Collects the body of every call, so the comparison below shows both that the writer ran once
    // and that it got an empty string.
    std::vector<std::string> bodies;
    const fs::path destination = folder.path() / "empty.bin";
    ensure(descriptor("/empty", destination, false,
                      AssetDownloader::TransferMode::data([&](const std::string& body, const fs::path& to) {
                          bodies.push_back(body);
                          EXPECT_EQ(to, destination);
                      })));
    EXPECT_EQ(bodies, std::vector<std::string>{""});

    // No chunk arrives for this reply, so the temporary file stays empty and is moved into place
    // like any other.
    ensure(descriptor("/empty", destination, false, stockMode(Mode::file)));
    EXPECT_EQ(readFile(destination), "");
}

TEST_F(AssetDownloaderTest, TheFileModeHandsOverAFinishedFileBesideTheDestination) {
    const fs::path destination = folder.path() / "voices" / "af_heart.bin";
    // Stays empty if the mover is not called, which the comparison after the call would then
    // report.
    std::optional<std::string> seen;
    // Looks at the temporary file first and then lets the default mover do the work, so the call
    // ends as it normally would.
    const auto mover = [&](const fs::path& temporary, const fs::path& to) {
        EXPECT_EQ(temporary.parent_path(), destination.parent_path());
        EXPECT_NE(temporary, destination);
        // The file is already closed at this point, so reading it by its path must give the whole
        // body.
        seen = readFile(temporary);
        AssetDownloader::defaultFileMover(temporary, to);
    };
    ensure(descriptor("/lexicon.txt", destination, false, AssetDownloader::TransferMode::file(mover)));
    EXPECT_EQ(seen, "lexicon body");
    EXPECT_EQ(readFile(destination), "lexicon body");
    EXPECT_EQ(entriesBelow(destination.parent_path()), std::set<std::string>{"af_heart.bin"});
}

TEST_F(AssetDownloaderTest, AFailingCallableEndsTheCallAfterTheDownloadingLine) {
    // Neither callable touches the destination before throwing, so any change found there would
    // come from the downloader itself.
    const AssetDownloader::TransferMode failing[] = {
        AssetDownloader::TransferMode::data([](const std::string&, const fs::path&) { throw WriterFailure(); }),
        AssetDownloader::TransferMode::file([](const fs::path&, const fs::path&) { throw WriterFailure(); }),
    };
    for (const auto& mode : failing) {
        const fs::path destination = folder.path() / "assets" / "lexicon.txt";
        writeFile(destination, "earlier lexicon");
        platform::ScopedLogCapture capture;
        EXPECT_THROW(ensure(descriptor("/lexicon.txt", destination, false, mode)), WriterFailure);
        // The one line is "Downloading"; "Cached" is logged only after the callable has returned.
        EXPECT_EQ(lines(capture, platform::LogLevel::info), 1u);
        EXPECT_EQ(readFile(destination), "earlier lexicon");
        // In file mode the temporary file was complete when the mover threw, and it is removed
        // before the exception goes on.
        EXPECT_EQ(entriesBelow(destination.parent_path()), std::set<std::string>{"lexicon.txt"});
    }
}

TEST_F(AssetDownloaderTest, AnInterruptedTransferFailsWithItsErrorAndLeavesNoTemporaryFile) {
    for (Mode mode : {Mode::data, Mode::file}) {
        SCOPED_TRACE(modeName(mode));
        const fs::path destination = folder.path() / modeName(mode) / "lexicon.txt";
        // The status was 200, so the asset error does not apply and the network error of the
        // client comes through.
        EXPECT_THROW(ensure(descriptor("/cut", destination, false, stockMode(mode))), platform::NetError);
        // In data mode the writer is not reached, and in file mode the destructor removes the
        // partly written file. The folder itself was created before the transfer.
        EXPECT_EQ(entriesBelow(destination.parent_path()), std::set<std::string>{});
    }
}

TEST_F(AssetDownloaderTest, OfflineNothingIsSentAndOnlyAPresentAssetIsServed) {
    ModelHub::setOfflineMode(true);
    const fs::path present = folder.path() / "present" / "lexicon.txt";
    writeFile(present, "cached");
    // The look at the disk comes before the online check, which is why a present file can be
    // returned offline.
    EXPECT_EQ(ensure(descriptor("/lexicon.txt", present, true, stockMode(Mode::data))), present);

    struct Case {
        // The expected name joins the function and the description, so it shows which entry point
        // refused the call.
        std::string operation;
        std::function<void()> call;
        // Set only where the folder must not have been created; the other cases have none to
        // check.
        std::optional<fs::path> untouchedFolder;
    };
    const fs::path absent = folder.path() / "absent" / "lexicon.txt";
    // The second case has its file on disk but does not allow skipping, so it needs the network
    // and fails just like the absent one.
    const Case cases[] = {
        {"ensure(voice pack)", [&] { ensure(descriptor("/lexicon.txt", absent, true, stockMode(Mode::file))); },
         absent.parent_path()},
        {"ensure(voice pack)", [&] { ensure(descriptor("/lexicon.txt", present, false, stockMode(Mode::data))); },
         std::nullopt},
        {"fetchData(voice pack)",
         [&] { AssetDownloader::fetchData(server.url("/lexicon.txt"), "voice pack", session, logger); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        try {
            c.call();
            // Without this line, a call that returned normally would pass the case unnoticed.
            ADD_FAILURE() << "the call went through offline";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
            EXPECT_EQ(error.operation(), c.operation);
        }
        // The online check runs before the folders are created, so a refused download leaves no
        // empty folder.
        if (c.untouchedFolder) {
            EXPECT_FALSE(fs::exists(*c.untouchedFolder));
        }
    }
    // The refused replacement left the present file with its old content.
    EXPECT_EQ(readFile(present), "cached");
    // Counts over the whole test, so it covers the file served from disk as well as the three
    // refused calls.
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace coravox
