/*
 * Runs streamDownload against a loopback hub and checks the bytes left in the partial file, the
 * progress reported and the error raised; the header parsers parseContentRange and announcedTotal
 * are tested on their own. By default the transfers of a test share one partial path and one
 * manual scheduler. A test that needs an unusual reply queues it with hub.failNext before the
 * transfer, and that reply then stands in for the listed file. Stall tests run the transfer on a
 * second thread, wait until bytes have arrived and only then advance the manual clock, so no real
 * stall window has to pass.
 */
#include "engine/hub/download/streaming_transfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <fstream>
#include <future>
#include <thread>

#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/concurrency/cancellation_error.h"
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

// Twenty different bytes, so that a wrong offset, a gap or a repeated stretch shows up as
// different content.
const std::string kContent = "0123456789abcdefghij";

class StreamingTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        HubFile file = HubFile::of("weights.bin", kContent);
        // The quotes belong to the value: a case sends exactly these characters in If-Range to
        // have its range honoured, and others to get the whole file.
        file.etag = "\"e1\"";
        hub.addFile("owner/model", "main", file);
        // Only the path is set. No file exists yet, so a test that needs earlier bytes writes them
        // itself.
        partial = folder.path() / "weights.bin.partial";
    }

    // Adds no Range header. A resuming test sets one itself or queues a 206, and the resume offset
    // goes to streamDownload as a separate argument.
    platform::HttpRequest request(std::string_view path = "weights.bin") const {
        platform::HttpRequest r;
        r.url = hub.baseURL() + "/owner/model/resolve/main/" + std::string(path);
        r.timeout = std::chrono::seconds(10);
        return r;
    }

    struct Outcome {
        platform::HttpResponseHead head;
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        // Counts only those response callbacks that came before the first progress report, so 1
        // means that the head was announced once and ahead of the body.
        int responsesBeforeData = 0;
    };

    // With the default zeros for minStallBytes and window the watchdog stays off. An exception
    // passes straight through and the Outcome is lost with it, so failure tests can look only at
    // the error and the file. No listed size is passed on; tests about it call streamDownload
    // directly.
    Outcome run(const platform::HttpRequest& r, std::int64_t resumeOffset, std::int64_t minStallBytes = 0,
                double window = 0, std::stop_token stop = {}) {
        Outcome out;
        out.head = streamDownload(
            r, partial, resumeOffset, "weights.bin", minStallBytes, window, platform::HttpClientOptions{},
            [&](std::int64_t written, std::int64_t expected) { out.progress.emplace_back(written, expected); },
            [&](const platform::HttpResponseHead&) {
                if (out.progress.empty()) ++out.responsesBeforeData;
            },
            stop, scheduler);
        return out;
    }

    LoopbackModelHub hub;
    testsupport::TempDir folder;
    std::filesystem::path partial;
    platform::ManualClock clock;
    // Must stay below the clock: members are built in declaration order, and the scheduler takes
    // the clock in its initializer.
    platform::ManualScheduler scheduler{clock};
};

TEST_F(StreamingTransferTest, TheStatusDecidesWhereTheBodyGoes) {
    struct Case {
        const char* name;
        // None: there is no partial file before the transfer.
        std::optional<std::string> existing;
        std::optional<std::string> range;
        std::optional<std::string> ifRange;
        std::int64_t offset;
        int status;
        std::optional<std::string> file;
        // The pair {-2, -2} marks a case without a single progress report. It cannot be mistaken
        // for a real value, because -1 already stands for an unknown total.
        std::pair<std::int64_t, std::int64_t> lastProgress;
    };
    // In the third case 34 stale bytes lie on disk and the old etag no longer matches, so the hub
    // answers 200 with all 20 bytes. Appending them would give 54 bytes; the file must be started
    // anew and the progress must end at {20, 20}. For 416 and 404 the reply's body is not the
    // file's, so the disk stays as it was.
    const Case cases[] = {
        {"fresh 200", std::nullopt, std::nullopt, std::nullopt, 0, 200, kContent, {20, 20}},
        {"206 appends after the resumed bytes", kContent.substr(0, 15), "bytes=15-", "\"e1\"", 15, 206, kContent, {20, 20}},
        {"200 to a range request starts again", "stale-bytes-and-more-than-the-file", "bytes=34-", "\"old\"", 34, 200,
         kContent, {20, 20}},
        {"416 leaves the partial as it was", "stale-bytes-and-more-than-the-file", "bytes=34-", "\"e1\"", 34, 416,
         "stale-bytes-and-more-than-the-file", {-2, -2}},
        {"an error status leaves a missing file missing", std::nullopt, std::nullopt, std::nullopt, 0, 404, std::nullopt,
         {-2, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so what the previous one left has to go first.
        std::filesystem::remove(partial);
        if (c.existing) writeFile(partial, *c.existing);
        // The 404 comes from asking for a name that the hub does not list.
        platform::HttpRequest r = request(c.status == 404 ? "missing.bin" : "weights.bin");
        if (c.range) r.headers.set("Range", *c.range);
        if (c.ifRange) r.headers.set("If-Range", *c.ifRange);
        const Outcome out = run(r, c.offset);
        EXPECT_EQ(out.head.status, c.status);
        EXPECT_EQ(readFile(partial), c.file);
        EXPECT_EQ(out.responsesBeforeData, 1);
        if (c.lastProgress.first == -2) {
            EXPECT_TRUE(out.progress.empty());
        } else {
            // Has to be an ASSERT, since back() on an empty vector is undefined.
            ASSERT_FALSE(out.progress.empty());
            EXPECT_EQ(out.progress.back(), c.lastProgress);
        }
    }
}

// The total in Content-Range wins; with "*" in its place, the length of the body is added to the
// resume offset; with no length either, -1 is reported. The written count starts at the beginning
// of the file, so ten new bytes after ten old ones end at 20.
TEST_F(StreamingTransferTest, ExpectedTotalComesFromContentRangeElseLengthPlusBase) {
    struct Case {
        std::string contentRange;
        bool chunked;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"bytes 10-19/20", false, 20},
        {"bytes 10-19/*", false, 20},  // length 10 plus the base of 10
        {"bytes 10-19/*", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentRange + (c.chunked ? " chunked" : ""));
        writeFile(partial, kContent.substr(0, 10));
        testsupport::HttpReply reply = testsupport::HttpReply::withStatus(206, kContent.substr(10));
        reply.headers.set("Content-Range", c.contentRange);
        if (c.chunked) {
            reply.headers.set("Transfer-Encoding", "chunked");
            // Chunk framing written by hand: "a" is ten in hexadecimal, the ten bytes follow, and
            // a chunk of size zero ends the body. No length is known in advance, and none of the
            // framing may reach the file.
            reply.body = "a\r\n" + kContent.substr(10) + "\r\n0\r\n\r\n";
        }
        // The request asks for no range, yet the queued 206 is what it gets, so the reply's
        // headers and the offset of 10 alone decide how the body is treated.
        hub.failNext("weights.bin", reply);
        const Outcome out = run(request(), 10);
        ASSERT_FALSE(out.progress.empty());
        EXPECT_EQ(out.progress.back(), std::make_pair(std::int64_t{20}, c.expected));
        EXPECT_EQ(readFile(partial), kContent);
    }
}

TEST(ContentRangeTest, HeaderParsingCases) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* value;
        std::optional<ContentRange> range;
    };
    // Positions count from zero and include the last byte, so the last must be below the total:
    // 0-4/8 is read, while 0-8/8 is refused because eight bytes end at position 7. Spaces around
    // the value are accepted. Signs, hexadecimal, a missing total, trailing parts and numbers past
    // 64 bits make the whole value unusable instead of being read in part.
    const Case cases[] = {
        {"bytes 1000-1999/2000", ContentRange{1000, 1999, 2000}},
        {"bytes 0-4/8", ContentRange{0, 4, 8}},
        {" bytes 10-19/* ", ContentRange{10, 19, std::nullopt}},
        {"bytes 0-9223372036854775806/9223372036854775807", ContentRange{0, kMax - 1, kMax}},
        {"bytes 1001/-29900", std::nullopt},
        {"bytes 1001-2000/-29900", std::nullopt},
        {"bytes -5-4/8", std::nullopt},
        {"bytes +0-4/8", std::nullopt},
        {"bytes 5-4/8", std::nullopt},
        {"bytes 0-8/8", std::nullopt},
        {"bytes 0-4/99999999999999999999", std::nullopt},
        {"bytes 0-99999999999999999999/*", std::nullopt},
        {"bytes */8", std::nullopt},
        {"items 0-4/8", std::nullopt},
        {"bytes 0-4", std::nullopt},
        {"bytes 0-4/", std::nullopt},
        {"bytes0-4/8", std::nullopt},
        {"", std::nullopt},
        {"bytes 0x0-4/8", std::nullopt},
        {"bytes 0-4/8/9", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseContentRange(c.value), c.range) << c.value;
}

// Three results are told apart: a known total, -1 when the headers tell nothing, and an exception
// for a size that cannot be.
TEST(AnnouncedTotalTest, HeaderParsingCases) {
    struct Case {
        const char* name;
        std::optional<std::string> contentRange;
        std::optional<std::string> contentLength;
        std::int64_t base;
        std::optional<std::int64_t> total;  // none: refused
    };
    // A total that is no number, such as "abc", is passed over and the length used instead, while
    // a negative or oversized number is refused outright. The largest 64-bit length is fine from
    // base 0, but with base 1 the sum would overflow, so it is refused before it can wrap to a
    // negative total.
    const Case cases[] = {
        {"range total", "bytes 1000-1999/2000", "1000", 1000, 2000},
        {"star falls back to length plus base", "bytes 10-19/*", "10", 10, 20},
        {"length alone", std::nullopt, "20", 0, 20},
        {"nothing known", std::nullopt, std::nullopt, 0, -1},
        {"junk total falls back", "bytes 0-4/abc", "5", 0, 5},
        {"negative range total", "bytes 1001/-29900", "10", 1001, std::nullopt},
        {"range total past 64 bits", "bytes 0-4/99999999999999999999", "5", 0, std::nullopt},
        {"length past 64 bits", std::nullopt, "99999999999999999999", 0, std::nullopt},
        {"length that overflows with the base", std::nullopt, "9223372036854775807", 1, std::nullopt},
        {"largest length from zero", std::nullopt, "9223372036854775807", 0, std::numeric_limits<std::int64_t>::max()},
        {"negative length", std::nullopt, "-1", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New headers for each case, or a Content-Range from an earlier one would still be there.
        platform::HttpHeaders headers;
        if (c.contentRange) headers.set("Content-Range", *c.contentRange);
        if (c.contentLength) headers.set("Content-Length", *c.contentLength);
        if (c.total) {
            EXPECT_EQ(announcedTotal(headers, c.base, "weights.bin"), *c.total);
        } else {
            // EXPECT_THROW would show only the type; the kind and the reason have to be read from
            // the caught error.
            try {
                announcedTotal(headers, c.base, "weights.bin");
                ADD_FAILURE() << "an impossible size was accepted";
            } catch (const DownloadError& error) {
                EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
                EXPECT_TRUE(error.reason().starts_with("server announced an impossible size (")) << error.reason();
            }
        }
    }
}

// The status 206 alone does not allow an append: the range must begin where the partial file ends.
// With "old" on disk and offset 3, 3-7/8 continues the file to eight bytes, 0-4/8 replaces it, and
// 2-6/8 fits neither and is refused.
TEST_F(StreamingTransferTest, OnlyARangeFromTheResumeOffsetIsAppended) {
    struct Case {
        const char* name;
        std::string contentRange;
        std::string body;
        std::optional<std::string> file;  // none: the transfer fails
    };
    const Case cases[] = {
        {"continues at the offset", "bytes 3-7/8", "HELLO", "oldHELLO"},
        {"from zero: the file anew", "bytes 0-4/8", "HELLO", "HELLO"},
        {"elsewhere: emptied, the next attempt starts over", "bytes 2-6/8", "HELLO", std::nullopt},
        {"no usable range: emptied", "bytes 3-7/-8", "HELLO", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three bytes, to agree with the resume offset of 3 passed below.
        writeFile(partial, "old");
        testsupport::HttpReply reply = testsupport::HttpReply::withStatus(206, c.body);
        reply.headers.set("Content-Range", c.contentRange);
        hub.failNext("weights.bin", reply);
        if (c.file) {
            EXPECT_EQ(run(request(), 3).head.status, 206);
            EXPECT_EQ(readFile(partial), *c.file);
        } else {
            try {
                run(request(), 3);
                ADD_FAILURE() << "a range that does not continue the file was taken";
            } catch (const DownloadError& error) {
                EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
            }
            // Had the refused body been appended, the file would hold eight bytes with some at the
            // wrong position, and a resume from its size would keep them.
            EXPECT_NE(readFile(partial), "old" + c.body);
            EXPECT_LE(std::filesystem::file_size(partial), 3u);
        }
    }
}

// Two limits are checked: the listed size and the end of the announced range. A body that runs
// past either one fails, but the bytes up to the limit are still written and stay in the file.
TEST_F(StreamingTransferTest, ABodyLongerThanItsSizeFailsAndNothingPastTheSizeIsWritten) {
    struct Case {
        const char* name;
        testsupport::HttpReply reply;
        std::int64_t resumeOffset;
        // -1 stands for no listed size.
        std::int64_t listed;
        std::string file;  // the partial file afterwards
        bool fails;
    };
    const std::string thousand(1000, 'y');
    testsupport::HttpReply resumed = testsupport::HttpReply::withStatus(206, thousand);
    resumed.headers.set("Content-Range", "bytes 5-9/10");
    testsupport::HttpReply fitting = testsupport::HttpReply::withStatus(206, "56789");
    fitting.headers.set("Content-Range", "bytes 5-9/10");
    testsupport::HttpReply unlisted = testsupport::HttpReply::withStatus(206, thousand);
    unlisted.headers.set("Content-Range", "bytes 5-9/*");
    // In the second case five bytes are on disk and 5-9 leaves room for five more, so of a
    // thousand sent only five are written, giving "01234yyyyy". The last two cases end exactly at
    // the limit and must succeed, which guards against a check that is off by one.
    const Case cases[] = {
        {"an endless body against a listed size of 10", testsupport::HttpReply::endlessChunks(1 << 20, 4096), 0, 10,
         std::string(10, 'c'), true},
        {"a range of five bytes with a body of a thousand", resumed, 5, 10, "01234yyyyy", true},
        {"the range's end holds without a listed size", unlisted, 5, -1, "01234yyyyy", true},
        {"a body of the listed size", testsupport::HttpReply::withStatus(200, "abcdefghij"), 0, 10, "abcdefghij",
         false},
        {"a range that ends at its end", fitting, 5, 10, "0123456789", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Matches the resume offset of 5. In the cases with offset 0 these bytes must be gone
        // afterwards.
        writeFile(partial, "01234");
        hub.failNext("weights.bin", c.reply);
        // Records only a DownloadError; an exception of another type leaves the loop and fails the
        // test.
        std::exception_ptr failure;
        try {
            // Called directly because run() has no parameter for the listed size. The empty
            // handlers also show that a transfer needs neither of them.
            streamDownload(request(), partial, c.resumeOffset, "weights.bin", 0, 0, platform::HttpClientOptions{},
                           {}, {}, {}, scheduler, c.listed);
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
            failure = std::current_exception();
        }
        EXPECT_EQ(failure != nullptr, c.fails);
        EXPECT_EQ(readFile(partial), c.file);
    }
}

// Blocks the file system holds for the file, in bytes.
std::int64_t allocatedBytes(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return -1;
    // Linux counts st_blocks in units of 512 bytes, whatever the block size of the file system.
    // The count covers blocks reserved past the end of the file, which file_size does not show.
    return static_cast<std::int64_t>(info.st_blocks) * 512;
}

// The reserve is seen through the allocated blocks, measured once during the transfer and once
// after it. It must follow the listed size and not what the server announces, and it must be gone
// after success, failure and cancellation alike.
TEST_F(StreamingTransferTest, TheDiskReserveNeverOutgrowsTheListedFileNorOutlivesTheTransfer) {
    constexpr std::int64_t kListed = 8 << 20;  // what the listing says the file holds
    constexpr std::int64_t kSlack = 64 << 10;  // a few blocks beyond the written bytes, never a reserve
    enum class End { success, failure, cancellation };
    struct Case {
        const char* name;
        int status;
        std::optional<std::string> contentRange;
        std::string body;
        End end;
        std::int64_t listed;
        bool reserves;  // while the transfer runs
    };
    const std::string whole(static_cast<std::size_t>(kListed), 'x');
    const std::string twenty(20, 'x');
    // In the third case the server announces 1099511627776 bytes while the listing says 20, so the
    // blocks held must stay under 64 KiB. The second lists 8 MiB but gets 20 bytes: the full
    // reserve is there during the transfer and gone after it.
    const Case cases[] = {
        {"the listed size: reserved and filled", 200, std::nullopt, whole, End::success, kListed, true},
        {"a short body: the reserve given back", 206, "bytes 0-19/" + std::to_string(kListed), twenty, End::success,
         kListed, true},
        {"a terabyte announced: nothing reserved", 206, "bytes 0-19/1099511627776", twenty, End::success, 20, false},
        {"no listed size: nothing reserved", 200, std::nullopt, whole, End::success, -1, false},
        {"given back when the connection drops", 200, std::nullopt, whole, End::failure, kListed, true},
        {"given back when the caller cancels", 200, std::nullopt, whole, End::cancellation, kListed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(partial);
        testsupport::HttpReply reply = testsupport::HttpReply::withStatus(c.status, c.body);
        if (c.contentRange) reply.headers.set("Content-Range", *c.contentRange);
        // Both kinds of early end let 20 bytes through first, so that a progress report comes and
        // the blocks can be measured before the transfer breaks off.
        if (c.end == End::failure) reply.closeAfter = 20;
        if (c.end == End::cancellation) reply.stallAfter = 20;
        hub.failNext("weights.bin", reply);

        std::stop_source caller;
        std::int64_t heldWhileRunning = -1;
        std::exception_ptr failure;
        try {
            streamDownload(
                request(), partial, 0, "weights.bin", 0, 0, platform::HttpClientOptions{},
                [&](std::int64_t, std::int64_t) {
                    // Only the first report is measured. Later on, the bytes written from an 8 MiB
                    // body would by themselves pass kSlack and look like a reserve.
                    if (heldWhileRunning >= 0) return;
                    heldWhileRunning = allocatedBytes(partial);
                    if (c.end == End::cancellation) caller.request_stop();
                },
                {}, caller.get_token(), scheduler, c.listed);
        } catch (...) {
            // A dropped connection and a cancellation raise different errors; here it counts only
            // whether the transfer ended well.
            failure = std::current_exception();
        }
        EXPECT_EQ(failure == nullptr, c.end == End::success);
        ASSERT_GE(heldWhileRunning, 0) << "no body arrived";
        if (c.reserves) {
            EXPECT_GE(heldWhileRunning, kListed);
        } else {
            EXPECT_LT(heldWhileRunning, kSlack);
        }
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(partial));
        if (c.end != End::success) {
            EXPECT_LE(size, 20);  // what came before the end
        }
        // The slack is needed because blocks are allocated whole: a file of 20 bytes may hold
        // 4096. A reserve of 8 MiB left behind would far exceed it.
        EXPECT_LT(allocatedBytes(partial), size + kSlack);
    }
}

// The file lies on the content host, so one transfer makes two requests. The hub must receive the
// Authorization header, and the second host must not, since the credentials were meant for the hub
// alone.
TEST_F(StreamingTransferTest, TheFilesHostGetsNoAuthorization) {
    HubFile far = HubFile::of("far.bin", kContent);
    far.onContentHost = true;
    hub.addFile("owner/model", "main", far);
    platform::HttpRequest r = request("far.bin");
    r.headers.set("Authorization", "Bearer hub-secret");
    EXPECT_EQ(run(r, 0).head.status, 200);
    EXPECT_EQ(readFile(partial), kContent);
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(hub.hubRequests().size(), 1u);
    EXPECT_EQ(hub.hubRequests()[0].headers.get("Authorization"), "Bearer hub-secret");
    ASSERT_EQ(hub.contentRequests().size(), 1u);
    EXPECT_FALSE(hub.contentRequests()[0].headers.contains("Authorization"));
}

// A trickle that would take minutes; the watchdog is driven by the manual clock.
class StallWatchdogTest : public StreamingTransferTest {
protected:
    void SetUp() override {
        // Needed first: the base sets the partial path that the trickle writes to.
        StreamingTransferTest::SetUp();
        HubFile slow = HubFile::of("slow.bin", std::string(4096, 's'));
        // Small delayed chunks keep the transfer running while the test moves the clock or
        // cancels.
        slow.trickleChunk = 8;
        slow.trickleDelay = std::chrono::milliseconds(20);
        hub.addFile("owner/model", "main", slow);
    }

    // Starts the transfer and waits until `bytes` of it are on disk.
    std::future<void> startTrickle(std::int64_t minStallBytes, std::int64_t bytes, std::stop_token stop = {},
                                   double window = 120.0) {
        // Shared with the transfer's thread, so the promise stays alive for a report that comes
        // after this function has returned.
        auto arrived = std::make_shared<std::promise<void>>();
        auto future = std::async(std::launch::async, [=, this] {
            bool told = false;
            streamDownload(request("slow.bin"), partial, 0, "slow.bin", minStallBytes, window, platform::HttpClientOptions{},
                           [&](std::int64_t written, std::int64_t) {
                               // Reports go on with each further chunk, and a second set_value
                               // would throw, so the flag lets only the first one through.
                               if (!told && written >= bytes) {
                                   told = true;
                                   arrived->set_value();
                               }
                           },
                           {}, stop, scheduler);
        });
        // This wait runs in real time. EXPECT is used because ASSERT cannot return from a function
        // with a result.
        EXPECT_EQ(arrived->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // A future from std::async waits in its destructor for the thread to end, so each test has
        // to see the transfer cut or cancelled.
        return future;
    }
};

TEST_F(StallWatchdogTest, ATrickleBelowTheWindowsMinimumIsCutAsStalled) {
    // Created before the transfer starts, so that the warning from the other thread is among the
    // captured lines.
    hubtest::ScopedConsoleLines console;
    std::future<void> transfer = startTrickle(1048576, 8);
    // One whole window passes at once. The file has only 4096 bytes, so the minimum of 1048576 is
    // out of reach however many chunks have come.
    scheduler.advance(std::chrono::seconds(120));
    try {
        // Waits for the thread and rethrows its error here; the console and the scheduler are
        // looked at only after that.
        transfer.get();
        FAIL() << "the trickle was not cut";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::stalled);
        EXPECT_EQ(error.path(), "slow.bin");
        EXPECT_EQ(error.window(), 120.0);
    }
    const std::vector<std::string> lines = console.take();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[WARN] [Coravox.DownloadUtils] Download of slow.bin stalled (<1048576 bytes in 120s); cancelling for retry."),
              lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_GE(std::filesystem::file_size(partial), 8u);  // what arrived stays for a resume
    // The watchdog must take its scheduled tick with it when the transfer ends.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(StallWatchdogTest, EnoughBytesPerWindowKeepTheTransferGoingUntilItIsCancelled) {
    std::stop_source caller;
    // The minimum is two chunks of 8 bytes, and startTrickle returns once 16 bytes have been
    // reported, so the window is satisfied before the clock moves.
    std::future<void> transfer = startTrickle(16, 16, caller.get_token());
    scheduler.advance(std::chrono::seconds(120));  // 16 bytes or more came in the first window
    EXPECT_EQ(scheduler.pendingCount(), 1u);       // the next tick is due
    caller.request_stop();
    // The caller's stop must come out as a cancellation, distinct from the DownloadError of a
    // stall.
    EXPECT_THROW(transfer.get(), platform::CancellationError);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(StallWatchdogTest, NoWatchdogWithoutAMinimumOrAWindow) {
    // Either zero is enough to switch the watchdog off: the first pair has no minimum, the second
    // no window.
    for (auto [minimum, window] : {std::pair<std::int64_t, double>{0, 120.0}, {1048576, 0.0}}) {
        std::stop_source caller;
        std::future<void> transfer = startTrickle(minimum, 8, caller.get_token(), window);
        // Nothing may be scheduled at all, so the 600 seconds that follow find no tick to run.
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        scheduler.advance(std::chrono::seconds(600));
        caller.request_stop();
        EXPECT_THROW(transfer.get(), platform::CancellationError);  // not cut as stalled
    }
}

TEST_F(StreamingTransferTest, ACallerWhoCancelledFirstSendsNothing) {
    std::stop_source caller;
    caller.request_stop();
    // Valid watchdog values are passed on purpose: they show that a stop requested beforehand is
    // noticed before a tick is scheduled, a request sent or the partial file created.
    EXPECT_THROW(run(request(), 0, 1048576, 120.0, caller.get_token()), platform::CancellationError);
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(StreamingTransferTest, AFullDiskFailsWithTheWriteErrorNotACancellation) {
    // A Linux device on which each write fails for lack of space, so the error can be had without
    // filling a disk.
    partial = "/dev/full";
    platform::HttpRequest r = request();
    r.headers.set("Range", "bytes=5-");
    try {
        run(r, 5);
        FAIL() << "a write to a full disk succeeded";
    } catch (const std::filesystem::filesystem_error& error) {
        // An exception of another type, a CancellationError included, would pass this handler and
        // fail the test. The code tells the caller that space is the problem.
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
}

}  // namespace
}  // namespace coravox
