/*
 * Runs single-file downloads and in-memory fetches against a loopback hub that records each
 * request, with a manual clock so that waits take no real time. The fixture points the registry at
 * that hub, fixes the paths of the final file, the partial and its validator, and collects each
 * requested sleep in seconds. A test queues bad replies or lays out files first, then calls the
 * downloader, and reads the result from the disk, the retries from the sleeps and the resume
 * decisions from the recorded headers. Once the queued replies are used up, the hub serves the
 * registered file again.
 */
#include "engine/hub/download/file_download.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/hub/models/cache_adoption.h"
#include "engine/hub/models/model_registry.h"
#include "platform/text/text.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using testsupport::HubFile;
using testsupport::LoopbackModelHub;
using testsupport::readFile;
using testsupport::writeFile;

// Twenty bytes, no two alike, so a piece that is doubled, missing or joined at the wrong offset
// shows in a plain comparison. The sizes and ranges below count on this length.
const std::string kContent = "0123456789abcdefghij";

// Hands the path back so that writing and hashing fit in one expression.
std::filesystem::path writeAndReturn(const std::filesystem::path& file, std::string_view bytes) {
    writeFile(file, bytes);
    return file;
}

// GoogleTest builds a new fixture for each test, so the hub, the folder and the recorded sleeps
// start empty; cases looped inside one test have to reset what they share.
class FileDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This setting is static and outlives the fixture, which is why TearDown clears it: later
        // tests would otherwise be sent to a hub that is gone.
        ModelRegistry::setBaseURL(hub.baseURL());
        HubFile weights = HubFile::of("weights.bin", kContent);
        // The quotes belong to the etag and come back unchanged in If-Range.
        weights.etag = "\"e1\"";
        hub.addFile("owner/model", "main", weights);
        destination = folder.path() / "repo" / "weights.bin";
        partial = folder.path() / "repo" / "weights.bin.partial";
        validator = folder.path() / "repo" / "weights.bin.partial.etag";
        // Notes the delay in seconds and moves the manual clock on by the same amount, so that
        // code reading the clock sees the wait as over.
        sleep = [this](std::chrono::nanoseconds delay, const std::stop_token&) {
            sleeps.push_back(std::chrono::duration<double>(delay).count());
            clock.advance(delay);
        };
        // The context holds the address, so the function has to be a member that lives as long as
        // the context.
        context.sleep = &sleep;
        context.watchdogQueue = &scheduler;
        // A fixed environment keeps a token from the machine running the tests out of the
        // requests, and gives the Authorization checks a known value.
        context.environment = fixedEnvironment({{"HF_TOKEN", "hub-secret"}});
    }
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // The size is what the listing claims, with -1 for unknown; the empty content id means that no
    // digest is checked. The destination is read at the time of the call and does not follow from
    // the path, so a test may change it first.
    FileDownloadOutcome download(std::string path = "weights.bin", std::int64_t size = 20) {
        return ModelHub::downloadFile({path, size, std::nullopt}, "owner/model", destination, "main", true, DownloadConfig{},
                                      platform::HttpClientOptions{}, {}, context);
    }
    // Puts on disk what an unfinished transfer leaves behind: the bytes so far and, unless the
    // etag is empty, the validator file with the etag and a newline.
    void leavePartial(std::string_view bytes, std::optional<std::string> etag) {
        std::filesystem::create_directories(partial.parent_path());
        writeFile(partial, bytes);
        if (etag) writeFile(validator, *etag + "\n");
    }

    LoopbackModelHub hub;
    testsupport::TempDir folder;
    std::filesystem::path destination, partial, validator;
    // Must stay above the scheduler, which is built from it: members are initialised in the order
    // of their declaration.
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    std::vector<double> sleeps;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
};

TEST_F(FileDownloadTest, AnInterruptedTransferResumesWithTheStoredValidator) {
    // The first reply breaks off after 8 of the 20 bytes. They stay in the partial, so after a
    // wait of 1 second the second request asks for the remaining 12.
    hub.interruptNext("weights.bin", 8);
    EXPECT_EQ(download(), FileDownloadOutcome::downloaded);
    EXPECT_EQ(readFile(destination), kContent);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(validator));
    EXPECT_EQ(sleeps, std::vector<double>{1.0});
    const auto requests = hub.fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].headers.contains("Range"));
    EXPECT_EQ(requests[1].headers.get("Range"), "bytes=8-");
    // With If-Range the server sends the rest only while the file still has this etag; otherwise
    // it answers 200 with the whole file, and nothing old is mixed with new.
    EXPECT_EQ(requests[1].headers.get("If-Range"), "\"e1\"");
    EXPECT_EQ(requests[1].headers.get("Authorization"), "Bearer hub-secret");
}

TEST_F(FileDownloadTest, APartialIsResumedOnlyWhenTheServerConfirmsIt) {
    struct Case {
        const char* name;
        std::string partialBytes;
        std::optional<std::string> etag;
        std::int64_t listedSize;
        std::vector<std::optional<std::string>> ranges;  // the Range of each request
        std::vector<double> sleeps;
    };
    // Twelve kept bytes with a validator ask for "bytes=12-". In the last case the size is
    // unlisted, so 25 kept bytes cannot be seen to be too many: "bytes=25-" lies past the 20-byte
    // file, the server answers 416, and after 1 second a request without a Range fetches the
    // whole.
    const Case cases[] = {
        {"matching validator: one ranged request", kContent.substr(0, 12), "\"e1\"", 20, {"bytes=12-"}, {}},
        {"changed file: the 200 rewrites it", "XXXXXXXXXXXX", "\"old\"", 20, {"bytes=12-"}, {}},
        {"no validator: discarded, from the start", kContent.substr(0, 12), std::nullopt, 20, {std::nullopt}, {}},
        {"complete and sound: no request", kContent, "\"e1\"", 20, {}, {}},
        {"looks complete but is a portal page: anew", "<!DOCTYPE html><html>portal</html>", "\"e1\"", 20,
         {std::nullopt}, {}},
        {"416 removes it, the next attempt starts over", kContent + "extra", "\"e1\"", -1,
         {"bytes=25-", std::nullopt}, {1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A destination left by the case before would end the download as already present, without
        // a request.
        std::filesystem::remove_all(folder.path() / "repo");
        sleeps.clear();
        // The hub's record grows over the whole test, so each case counts from where it began.
        const std::size_t before = hub.fileRequests().size();
        leavePartial(c.partialBytes, c.etag);
        EXPECT_EQ(download("weights.bin", c.listedSize), FileDownloadOutcome::downloaded);
        EXPECT_EQ(readFile(destination), kContent);
        EXPECT_FALSE(std::filesystem::exists(partial));
        EXPECT_FALSE(std::filesystem::exists(validator));
        EXPECT_EQ(sleeps, c.sleeps);
        const auto requests = hub.fileRequests();
        // ASSERT, not EXPECT: the loop below indexes the requests and would read past the end if
        // there were too few.
        ASSERT_EQ(requests.size() - before, c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            // An empty optional demands that the header be absent, not merely blank.
            EXPECT_EQ(requests[before + i].headers.get("Range"), c.ranges[i]) << i;
        }
    }
}

TEST_F(FileDownloadTest, RateLimitsWaitAsTheServerAsksOnTheManualClock) {
    struct Case {
        int status;
        std::optional<std::string> retryAfter;
        double wait;
    };
    // A Retry-After of 10 is waited out as given; a missing one, or one of 0, falls back to a wait
    // of 1 second, so a server asking for no delay is not asked again at once.
    for (const Case& c : {Case{503, "10", 10.0}, Case{429, std::nullopt, 1.0}, Case{429, "0", 1.0}}) {
        SCOPED_TRACE(c.status);
        std::filesystem::remove_all(folder.path() / "repo");
        sleeps.clear();
        hub.failNext("weights.bin", LoopbackModelHub::rateLimited(c.status, c.retryAfter));
        EXPECT_EQ(download(), FileDownloadOutcome::downloaded);
        EXPECT_EQ(sleeps, std::vector<double>{c.wait});
        EXPECT_EQ(readFile(destination), kContent);
    }
}

TEST_F(FileDownloadTest, ResponseChecksFailTheAttemptAndDropThePartial) {
    struct Case {
        testsupport::HttpReply reply;
        std::string reason;
    };
    // One byte short of the listed 20, so it is the listed size that gives this body away.
    testsupport::HttpReply shortBody = testsupport::HttpReply::ok(kContent.substr(0, 19), "application/octet-stream");
    const Case cases[] = {
        {LoopbackModelHub::htmlPage(200), "server returned Content-Type: text/html; charset=utf-8"},
        {testsupport::HttpReply::ok("  <!DOCTYPE HTML><p>", "application/octet-stream"),
         "response body begins with HTML markup"},
        {shortBody, "size mismatch (expected 20 bytes, got 19)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::filesystem::remove_all(folder.path() / "repo");
        // The bad replies must outlast the attempts: if they ran out, the hub would serve the
        // registered file, the download would succeed and FAIL would end the test.
        for (int i = 0; i < 4; ++i) hub.failNext("weights.bin", c.reply);
        try {
            download();
            FAIL() << "a bad body was accepted";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
            EXPECT_EQ(error.reason(), c.reason);
        }
        // The rejected bytes must not stay behind as a partial, where a later run could take them
        // for a start worth resuming.
        EXPECT_FALSE(std::filesystem::exists(partial));
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

TEST_F(FileDownloadTest, AResumeNeverSplicesInBytesFromElsewhere) {
    struct Case {
        const char* name;
        testsupport::HttpReply reply;  // the answer to the ranged request
    };
    // Builds a 206 whose Content-Range can contradict the request or its own body.
    const auto partialContent = [](std::string range, std::string body) {
        testsupport::HttpReply reply = testsupport::HttpReply::withStatus(206, std::move(body));
        reply.headers.set("Content-Range", std::move(range));
        return reply;
    };
    // A length that overflows once the resumed bytes are added; the body keeps coming slowly.
    testsupport::HttpReply huge = partialContent("bytes 12-19/*", kContent.substr(12));
    // The largest signed 64-bit value: adding the 12 bytes already held no longer fits in
    // std::int64_t.
    huge.headers.set("Content-Length", "9223372036854775807");
    huge.stallAfter = 8;
    // The request asks for byte 12 onwards, so a fitting answer starts at 12. Two of these start
    // at 0 and 5, and one gives no usable range at all; had "HELLO" or "56789" been appended, the
    // comparison with kContent would show it.
    const Case cases[] = {
        {"a length that overflows past the offset", huge},
        {"a range from zero", partialContent("bytes 0-4/8", "HELLO")},
        {"a range from elsewhere", partialContent("bytes 5-9/20", "56789")},
        {"a negative total", partialContent("bytes 1001/-29900", "HELLO")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.path() / "repo");
        leavePartial(kContent.substr(0, 12), "\"e1\"");
        const std::size_t before = hub.fileRequests().size();
        hub.failNext("weights.bin", c.reply);
        // The bad answer fails its attempt; the file then comes whole, never spliced.
        EXPECT_EQ(download(), FileDownloadOutcome::downloaded);
        EXPECT_EQ(readFile(destination), kContent);
        const auto requests = hub.fileRequests();
        // The bad answer and at least one good one; how many attempts lie between is left open.
        ASSERT_GE(requests.size() - before, 2u);
        EXPECT_EQ(requests[before].headers.get("Range"), "bytes=12-");
    }
}

TEST_F(FileDownloadTest, TheListedDigestIsChecked) {
    // Stands for a listed digest that the content does not have.
    const std::string digest = "a44cdd8f1bdc23e3c6c6b1d7e2cd9bb64b3b2c15e7fcae58e1f66c6ab2d2e7d2";
    // The probe lies outside the repo folder, which fetch deletes before each download.
    const std::string actual = ModelHub::sha256HexDigest(writeAndReturn(folder.path() / "probe", kContent));
    HubFile listed = HubFile::of("weights.bin", kContent);
    // Clears the folder first, so that each call transfers the file and checks it instead of
    // finding the one before.
    const auto fetch = [&](std::optional<std::string> oid) {
        std::filesystem::remove_all(folder.path() / "repo");
        RemoteFile file{"weights.bin", 20, std::nullopt};
        if (oid) file.contentID = RemoteFile::ContentID::lfsSHA256(*oid);
        return ModelHub::downloadFile(file, "owner/model", destination, "main", true, DownloadConfig{},
                                      platform::HttpClientOptions{}, {}, context);
    };
    // The hub's digest, in either case, passes; a git blob id is no digest of the content.
    EXPECT_EQ(fetch(actual), FileDownloadOutcome::downloaded);
    EXPECT_EQ(fetch(platform::text::uppercased(actual)), FileDownloadOutcome::downloaded);
    EXPECT_EQ(ModelHub::expectedSHA256({"x", 1, RemoteFile::ContentID::gitBlobSHA1(std::string(40, 'a'))}), std::nullopt);
    // Seven characters do not have the form of a SHA-256, so the id counts as no digest rather
    // than as one that no file could match.
    EXPECT_EQ(ModelHub::expectedSHA256({"x", 1, RemoteFile::ContentID::lfsSHA256("sha256a")}), std::nullopt);

    sleeps.clear();
    const std::size_t before = hub.fileRequests().size();
    try {
        fetch(digest);
        FAIL() << "a file with another digest was kept";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
        EXPECT_EQ(error.reason(), "SHA-256 mismatch (expected " + digest + ", got " + actual + ")");
    }
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_FALSE(std::filesystem::exists(partial));
    // Tried once more, then given up: the same bytes come back with the same digest.
    EXPECT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(hub.fileRequests().size() - before, 2u);

    // A partial that looks complete is checked too, and fetched anew when it fails.
    std::filesystem::remove_all(folder.path() / "repo");
    // Has the listed 20 bytes and differs only in the last, so the size says nothing and the
    // digest has to find it.
    leavePartial("0123456789abcdefghiX", "\"e1\"");
    EXPECT_EQ(ModelHub::downloadFile({"weights.bin", 20, RemoteFile::ContentID::lfsSHA256(actual)}, "owner/model",
                                     destination, "main", true, DownloadConfig{}, platform::HttpClientOptions{}, {},
                                     context),
              FileDownloadOutcome::downloaded);
    EXPECT_EQ(readFile(destination), kContent);
}

TEST_F(FileDownloadTest, ABodyPastTheListedSizeIsDroppedAndTheFileFetchedAnew) {
    // A chunked reply announces no length, so the overrun can be noticed only while the body
    // arrives; each chunk is far larger than the 20 listed bytes.
    hub.failNext("weights.bin", testsupport::HttpReply::endlessChunks(1 << 20, 4096));
    EXPECT_EQ(download(), FileDownloadOutcome::downloaded);
    EXPECT_EQ(readFile(destination), kContent);
    EXPECT_EQ(sleeps, std::vector<double>{1.0});
    const auto requests = hub.fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.get("Range"), std::nullopt);  // nothing of the overrun was kept
}

TEST_F(FileDownloadTest, AnErrorStatusKeepsThePartialForTheNextRun) {
    leavePartial(kContent.substr(0, 5), "\"e1\"");
    // A 403 says nothing against the bytes already held, so they stay for a run that is let in.
    // Its body, "no", must not end up in the partial either.
    hub.failNext("weights.bin", testsupport::HttpReply::withStatus(403, "no"));
    try {
        download();
        FAIL();
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed);
    }
    EXPECT_EQ(readFile(partial), kContent.substr(0, 5));
    EXPECT_EQ(readFile(validator), "\"e1\"\n");
    // No sleep was asked for, so the 403 ended the download at the first attempt.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(FileDownloadTest, PresentAndEmptyFilesSendNothing) {
    std::filesystem::create_directories(destination.parent_path());
    // Existence alone decides here: the file is empty while 20 bytes are listed, and it still
    // counts as present.
    writeFile(destination, "");
    EXPECT_EQ(download(), FileDownloadOutcome::alreadyPresent);
    // Neither this folder nor the file on the hub exists. A listed size of 0 is enough to create
    // the parents and an empty file without asking the hub.
    destination = folder.path() / "repo" / "deeper" / "empty.txt";
    EXPECT_EQ(download("empty.txt", 0), FileDownloadOutcome::createdEmpty);
    EXPECT_EQ(readFile(destination), "");
    EXPECT_TRUE(hub.fileRequests().empty());
}

TEST_F(FileDownloadTest, TheContentHostNeverSeesTheToken) {
    HubFile far = HubFile::of("dir/far file.bin", kContent);
    // The transfer now takes one request to the hub and one to the content host, and the token
    // belongs to the first alone.
    far.onContentHost = true;
    hub.addFile("owner/model", "main", far);
    EXPECT_EQ(download("dir/far file.bin"), FileDownloadOutcome::downloaded);
    ASSERT_EQ(hub.hubRequests().size(), 1u);
    // The space is escaped, while the slash stays as it is because it separates path components.
    EXPECT_EQ(hub.hubRequests()[0].target, "/owner/model/resolve/main/dir/far%20file.bin");
    EXPECT_EQ(hub.hubRequests()[0].headers.get("Authorization"), "Bearer hub-secret");
    ASSERT_EQ(hub.contentRequests().size(), 1u);
    EXPECT_FALSE(hub.contentRequests()[0].headers.contains("Authorization"));
}

TEST_F(FileDownloadTest, AnEscapingListingEntryWritesNothing) {
    // The destination stays inside the temporary folder, so it is the listed path itself that is
    // refused, before a request is sent or a folder made.
    EXPECT_THROW(download("../../.config/autostart/x.desktop"), ModelHub::UnsafeHubPathError);
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "repo"));
}

// A small fetch into memory: the body, or the failure a file download would give for the reply.
class FetchOnceTest : public FileDownloadTest {
protected:
    // Makes a single attempt, numbered 1; retrying is left to the caller. The request is built
    // anew each time with the token from the fixture's environment.
    std::string fetch() {
        const platform::HttpRequest request =
            ModelHub::authorizedRequest(hub.baseURL() + "/owner/model/resolve/main/config.json", 30, *context.environment);
        return ModelHub::fetchOnce(1, "config.json", client, request);
    }
    // The failure of one fetch; a success comes back as an error no case expects.
    std::exception_ptr failureOfFetch() {
        try {
            fetch();
        } catch (...) {
            // Keeps the exception with its own type, so a test can rethrow it and sort it by catch
            // clause.
            return std::current_exception();
        }
        return std::make_exception_ptr(std::logic_error("the fetch succeeded"));
    }

    platform::HttpClient client;
};

TEST_F(FetchOnceTest, ReturnsTheBodyAndRetriesARateLimitAsTheServerAsks) {
    hub.addFile("owner/model", "main", HubFile::of("config.json", "{\"a\": 1}"));
    hub.failNext("config.json", LoopbackModelHub::rateLimited(503, "2"));
    // The backoff is 1.0, so a recorded wait of 2.0 shows that the server's Retry-After went ahead
    // of it.
    const std::string body = ModelHub::withRetry(
        "config.json", 3, 1.0, ModelHub::logger(),
        [&](int) { return fetch(); }, {}, sleep);
    EXPECT_EQ(body, "{\"a\": 1}");
    EXPECT_EQ(sleeps, std::vector<double>{2.0});
    ASSERT_EQ(hub.fileRequests().size(), 2u);
    EXPECT_EQ(hub.fileRequests()[1].headers.get("Authorization"), "Bearer hub-secret");
}

TEST_F(FetchOnceTest, RejectsWhatAFileDownloadWouldReject) {
    struct Case {
        std::string name;
        testsupport::HttpReply reply;
        DownloadError::Kind kind;
        std::string reason;  // of an invalid artifact
        int status;          // of a rate limit or the HTTP error of a failed download
    };
    const auto ok = [](std::string body) { return testsupport::HttpReply::ok(std::move(body), "application/json"); };
    // The bytes replace the whole reply, status line included, so the client receives something
    // that is not HTTP.
    const auto rawReply = [](std::string bytes) {
        testsupport::HttpReply reply;
        reply.raw = std::move(bytes);
        return reply;
    };
    // Reason and status stay "" and 0 where the kind has no use for them. The rate limit here has
    // no Retry-After, so it arrives as a plain DownloadError; with one it would come wrapped in a
    // hint, which this loop's first handler does not expect.
    const Case cases[] = {
        {"empty body", ok(""), DownloadError::Kind::invalidArtifact, "empty file", 0},
        {"HTML doctype after blanks", ok(" \n\t<!DOCTYPE HTML><html></html>"), DownloadError::Kind::invalidArtifact,
         "response body begins with HTML markup", 0},
        {"HTML content type", LoopbackModelHub::htmlPage(200), DownloadError::Kind::invalidArtifact,
         "server returned Content-Type: text/html; charset=utf-8", 0},
        {"not found", testsupport::HttpReply::withStatus(404, "missing"), DownloadError::Kind::downloadFailed, "", 404},
        {"server error", testsupport::HttpReply::withStatus(500, "oops"), DownloadError::Kind::downloadFailed, "", 500},
        {"not HTTP", rawReply("SSH-2.0-OpenSSH\r\n"), DownloadError::Kind::invalidResponse, "", 0},
        {"rate limited without a wait", LoopbackModelHub::rateLimited(429, std::nullopt), DownloadError::Kind::rateLimited,
         "", 429},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.failNext("config.json", c.reply);
        try {
            std::rethrow_exception(failureOfFetch());
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            if (c.kind == DownloadError::Kind::invalidArtifact) {
                EXPECT_EQ(error.path(), "config.json");
                EXPECT_EQ(error.reason(), c.reason);
            } else if (c.kind == DownloadError::Kind::downloadFailed) {
                EXPECT_EQ(error.path(), "config.json");
                try {
                    // The status of a failed download is not read from the DownloadError but from
                    // the error it wraps, as the code in the domain "HTTP".
                    std::rethrow_exception(error.underlying());
                } catch (const DomainError& http) {
                    EXPECT_EQ(http.domain(), "HTTP");
                    EXPECT_EQ(http.code(), c.status);
                }
            } else if (c.kind == DownloadError::Kind::rateLimited) {
                EXPECT_EQ(error.statusCode(), c.status);
                // The text can name 429 outright because a single row has this kind.
                EXPECT_EQ(error.message(), "Rate limited while fetching config.json (HTTP 429)");
            }
        } catch (const std::exception& other) {
            ADD_FAILURE() << other.what();
        }
    }
}

TEST_F(FetchOnceTest, ARateLimitWithAWaitCarriesItAsAHint) {
    hub.failNext("config.json", LoopbackModelHub::rateLimited(503, "10"));
    try {
        // The wait travels outside and the failure inside: the hint carries 10.0 seconds for the
        // retry loop, and its underlying error is the DownloadError a caller would see without a
        // wait.
        std::rethrow_exception(failureOfFetch());
    } catch (const RetryPolicy::RetryAfterHint& hint) {
        EXPECT_EQ(hint.retryAfter(), 10.0);
        try {
            std::rethrow_exception(hint.underlying());
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::rateLimited);
            EXPECT_EQ(error.statusCode(), 503);
            EXPECT_EQ(error.message(), "Rate limited while fetching config.json (HTTP 503)");
        }
    } catch (const std::exception& other) {
        ADD_FAILURE() << other.what();
    }
}

TEST_F(FetchOnceTest, OfflineSendsNothing) {
    ModelHub::setOfflineMode(true);
    // Offline mode is static, so the destructor switches it off however the test ends; otherwise
    // an exception or a failed assertion would leave later tests offline.
    struct Online {
        ~Online() { ModelHub::setOfflineMode(false); }
    } online;
    try {
        std::rethrow_exception(failureOfFetch());
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
        EXPECT_EQ(error.operation(), "fetchFile(config.json)");
    }
    EXPECT_TRUE(hub.fileRequests().empty());
}

}  // namespace
}  // namespace coravox
