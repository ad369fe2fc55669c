/*
 * Pins down what callers can observe of the download types: the default limits, the error texts,
 * the progress fractions and the retry decisions. Several tests walk a table of cases, so a new
 * rule usually means a new row. The progress tests hand a collecting handler to the reporters and
 * check the sequence of reports rather than inner state. The retry tests build chains of
 * std::exception_ptr by hand, since RetryPolicy judges a captured exception and may have to follow
 * it down to its cause.
 */
#include "engine/hub/download/download_types.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/cancellation_error.h"
#include "platform/net/net_error.h"

namespace coravox {
namespace {

using Kind = DownloadPhase::Kind;

TEST(DownloadConfig, DefaultsAreHalfAnHourAMebibyteTwoMinutesAndFourFiles) {
    const DownloadConfig config = DownloadConfig::defaults();
    EXPECT_EQ(config.timeout, 1800.0);
    EXPECT_EQ(config.minStallBytes, 1048576);
    EXPECT_EQ(config.stallWindow, 120.0);
    EXPECT_EQ(config.maxConcurrentFiles, 4);
}

// The texts are compared whole, so a change of one character in a message fails here.
TEST(DownloadError, DescriptionsOfEveryCase) {
    struct Case {
        DownloadError error;
        std::string description;
    };
    // Three rows fix details that are easy to lose. A stall window of 90.7 prints as 90s, cut
    // rather than rounded. The missing models keep the order they were given, "b, a", and are not
    // sorted. An empty list still yields the full sentence, ending in a colon and a space.
    const Case cases[] = {
        {DownloadError::rateLimited(429, "Rate limited while listing x (HTTP 429)"),
         "Hugging Face rate limit encountered: Rate limited while listing x (HTTP 429)"},
        {DownloadError::downloadFailed("Encoder.mlmodelc/weights/weight.bin",
                                       std::make_exception_ptr(DomainError::http(404))),
         "Failed to download Encoder.mlmodelc/weights/weight.bin: The operation couldn't be completed. "
         "(HTTP error 404.)"},
        {DownloadError::modelNotFound("vocab.json"), "Model file not found: vocab.json"},
        {DownloadError::htmlErrorResponse("tree/main", "<html>busy"),
         "HuggingFace returned HTML instead of JSON for tree/main (rate limit or server issue): <html>busy"},
        {DownloadError::invalidArtifact("a.bin", "empty file"),
         "Downloaded artifact for a.bin is invalid (empty file); refusing to cache it."},
        {DownloadError::stalled("a.bin", 120.0),
         "Download of a.bin stalled (no meaningful progress for 120s); cancelled for retry."},
        {DownloadError::stalled("a.bin", 90.7),
         "Download of a.bin stalled (no meaningful progress for 90s); cancelled for retry."},
        {DownloadError::networkDisabled("download(a.bin)"), "Coravox offline mode: download(a.bin) blocked"},
        {DownloadError::modelMissing("parakeet-redux", {"b", "a"}),
         "Coravox offline mode: required models missing for parakeet-redux: b, a"},
        {DownloadError::modelMissing("kokoro", {}), "Coravox offline mode: required models missing for kokoro: "},
        {DownloadError::invalidResponse(), "Received an invalid response from Hugging Face."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.error.what()), c.description);
    }
    EXPECT_EQ(DownloadError::rateLimited(503, "m").statusCode(), 503);
}

// Collects reports without a lock, so it suits only tests that report from one thread.
struct Recorder {
    std::vector<DownloadProgress> reports;
    // The handler captures this recorder by address, so the recorder must stay in place and
    // outlive every reporter that holds the handler.
    ProgressHandler handler() {
        return [this](const DownloadProgress& progress) { reports.push_back(progress); };
    }
    std::vector<double> fractions() const {
        std::vector<double> values;
        for (const auto& report : reports) values.push_back(report.fractionCompleted);
        return values;
    }
};

// The fraction is weight × min(1, done / total); the weight is 0.5 in every row.
TEST(ProgressReporter, DownloadFractionIsTheWeightedByteShareCappedAtOne) {
    struct Case {
        std::int64_t done, total;
        int files, totalFiles;
        std::optional<double> fraction;  // none: nothing reported
    };
    // First row: 50 / 200 × 0.5 = 0.125. In the second, 400 / 200 would be 2, is held at 1 and
    // gives 0.5. The third would be 0.025 by bytes, but with no files to fetch the download counts
    // as finished. A total of 0 or -1 gives no share to compute, so nothing is reported.
    const Case cases[] = {
        {50, 200, 0, 2, 0.125},
        {400, 200, 1, 2, 0.5},  // capped
        {10, 200, 0, 0, 0.5},   // no files: done
        {10, 0, 0, 2, std::nullopt},
        {10, -1, 0, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        ProgressReporter{recorder.handler(), 0.5}.reportDownload(c.done, c.total, c.files, c.totalFiles);
        if (!c.fraction) {
            EXPECT_TRUE(recorder.reports.empty());
            continue;
        }
        // Stops the test here when the count is wrong, because the next lines index the first
        // report.
        ASSERT_EQ(recorder.reports.size(), 1u);
        EXPECT_DOUBLE_EQ(recorder.reports[0].fractionCompleted, *c.fraction);
        EXPECT_EQ(recorder.reports[0].phase, DownloadPhase::downloading(c.files, c.totalFiles));
    }
}

// Compiling fills the range from the weight up to 1: 0.5 + 0.5 × 1 / 4 = 0.625, and 4 of 4 gives
// 1.0.
TEST(ProgressReporter, CompilingCoversTheRestAfterTheDownloadWeight) {
    Recorder recorder;
    const ProgressReporter reporter{recorder.handler(), 0.5};
    reporter.reportCompiling("Encoder.mlmodelc", 1, 4);
    reporter.reportCompiling("", 4, 4);
    // A total of 0 models is dropped instead of divided by, which is why three calls leave two
    // reports.
    reporter.reportCompiling("Decoder.mlmodelc", 1, 0);
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[0], (DownloadProgress{0.625, DownloadPhase::compiling("Encoder.mlmodelc")}));
    EXPECT_EQ(recorder.reports[1], (DownloadProgress{1.0, DownloadPhase::compiling("")}));
    // Without a handler nothing happens at all.
    ProgressReporter{{}, 0.5}.reportCompiling("x", 1, 2);
}

// With a byte total of 0 the share comes from finished files: 0.9 × 1 / 3 = 0.3, then 0.6 and 0.9.
TEST(ConcurrentProgress, WithoutSizesFilesCountAndByteUpdatesAreIgnored) {
    Recorder recorder;
    auto progress = ConcurrentProgress::make({recorder.handler(), 0.9}, 0, 3);
    progress->updateFile(1, 500);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(progress->fileCompleted(1, 500), 1);
    EXPECT_EQ(progress->fileCompleted(2, 0), 2);
    // The byte count does not matter for counting: 0 and -1 finish a file just as 500 does.
    EXPECT_EQ(progress->fileCompleted(3, -1), 3);
    // Compared with a tolerance of a few units in the last place, since products such as 0.9 × 2 /
    // 3 need not equal the literal 0.6 bit for bit.
    EXPECT_THAT(recorder.fractions(), ::testing::Pointwise(::testing::DoubleEq(), std::vector<double>{0.3, 0.6, 0.9}));
    EXPECT_EQ(recorder.reports[2].phase, DownloadPhase::downloading(3, 3));
}

// Each file has its own latest byte count, and the fraction is their sum over 1000, never less
// than the last one reported.
TEST(ConcurrentProgress, BytesOfFilesInFlightAddUpAndAFileStartingAgainNeverLowersTheFraction) {
    Recorder recorder;
    auto progress = ConcurrentProgress::make({recorder.handler(), 1.0}, 1000, 2);
    progress->updateFile(1, 300);
    progress->updateFile(2, 200);
    // The sum falls from 500 to 300 here, yet the report repeats 0.5. Completing file 1 at 300
    // leaves the sum at 300, so 0.5 comes once more; 300 + 700 then reaches 1.0.
    progress->updateFile(2, 0);  // a retried transfer starts again
    EXPECT_EQ(progress->fileCompleted(1, 300), 1);
    progress->updateFile(2, 700);
    EXPECT_EQ(recorder.fractions(), (std::vector<double>{0.3, 0.5, 0.5, 0.5, 1.0}));
    EXPECT_EQ(recorder.reports[3].phase, DownloadPhase::downloading(1, 2));
}

// By bytes the first update would be 1 / 100 of the weight, but a file count of 0 takes precedence
// and gives the full 0.5.
TEST(ConcurrentProgress, WithNoFilesEveryReportIsTheWholeWeight) {
    Recorder recorder;
    auto progress = ConcurrentProgress::make({recorder.handler(), 0.5}, 100, 0);
    progress->updateFile(1, 1);
    progress->fileCompleted(1, 1);
    EXPECT_EQ(recorder.fractions(), (std::vector<double>{0.5, 0.5}));
}

TEST(ConcurrentProgress, FileHandlerExistsOnlyWithACallerHandlerAndKeepsTheObjectAlive) {
    auto silent = ConcurrentProgress::make({{}, 0.5}, 100, 1);
    EXPECT_FALSE(silent->fileProgressHandler(1));

    Recorder recorder;
    auto progress = ConcurrentProgress::make({recorder.handler(), 1.0}, 100, 1);
    const ByteProgressHandler bytes = progress->fileProgressHandler(7);
    ASSERT_TRUE(bytes);
    // Drops the test's own pointer, so the call below works only if the handler itself shares
    // ownership of the progress object. A transfer may therefore keep the handler longer than its
    // creator keeps the object.
    progress.reset();
    bytes(40, 9999);  // the expected total plays no part
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.reports[0].fractionCompleted, 0.4);
}

// The vector and the flag are plain variables written from four threads; that is sound only
// because the object calls the handler under its lock.
TEST(ConcurrentProgress, ConcurrentFilesReportOneAtATimeAndNeverDecrease) {
    std::vector<double> fractions;  // the handler runs under the object's lock
    std::atomic<int> inside{0};
    bool overlapped = false;
    auto progress = ConcurrentProgress::make(
        {[&](const DownloadProgress& p) {
             // fetch_add returns the count before the increment, so anything but 0 means another
             // thread is still inside the handler. Once set, the flag stays set.
             overlapped = overlapped || inside.fetch_add(1) != 0;
             fractions.push_back(p.fractionCompleted);
             inside.fetch_sub(1);
         },
         1.0},
        4 * 1000, 4);
    std::vector<std::thread> files;
    for (int key = 0; key < 4; ++key) {
        files.emplace_back([&, key] {
            const ByteProgressHandler bytes = progress->fileProgressHandler(key);
            for (std::int64_t written = 10; written <= 1000; written += 10) bytes(written, 1000);
            progress->fileCompleted(key, 1000);
        });
    }
    // Joining comes before the checks, so the reads below cannot race with the handler's writes.
    for (auto& file : files) file.join();
    EXPECT_FALSE(overlapped);
    // Each thread makes 100 byte updates (10 to 1000 in steps of 10) and one completion, 101
    // reports in all. The exact count shows that no report is merged or dropped, even when the
    // fraction stays the same.
    ASSERT_EQ(fractions.size(), 4u * 101u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// Builds a status failure in two layers, a DownloadError around an HTTP DomainError, so the retry
// decision has to look at the inner error to find the status.
std::exception_ptr failed(int status) {
    return std::make_exception_ptr(DownloadError::downloadFailed("f", std::make_exception_ptr(DomainError::http(status))));
}

TEST(RetryPolicy, RetryableFailuresAreTransientTransportAndServerOnes) {
    using platform::NetError;
    using platform::NetErrorKind;
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool retryable;
    };
    // Of the wrapped HTTP statuses, 500 to 599 are retried, while 404 and 600 are not. The number
    // alone is not enough: 500 from another domain is final. A hint is judged as itself, not by
    // the 503 inside it, and a thrown int must yield false rather than escape.
    const Case cases[] = {
        {"time-out", std::make_exception_ptr(NetError(NetErrorKind::timedOut, "t")), true},
        {"no connection", std::make_exception_ptr(NetError(NetErrorKind::cannotConnect, "c")), true},
        {"connection lost", std::make_exception_ptr(NetError(NetErrorKind::connectionLost, "l")), true},
        {"tls", std::make_exception_ptr(NetError(NetErrorKind::tlsFailure, "s")), true},
        {"bad url", std::make_exception_ptr(NetError(NetErrorKind::badUrl, "u")), false},
        {"bad reply", std::make_exception_ptr(NetError(NetErrorKind::badServerResponse, "r")), false},
        {"too large", std::make_exception_ptr(NetError(NetErrorKind::tooLarge, "b")), false},
        {"cancelled", platform::cancellationError(), false},
        {"rate limited", std::make_exception_ptr(DownloadError::rateLimited(429, "m")), true},
        {"invalid artifact", std::make_exception_ptr(DownloadError::invalidArtifact("p", "r")), true},
        {"stalled", std::make_exception_ptr(DownloadError::stalled("p", 120)), true},
        {"HTTP 502", failed(502), true},
        {"HTTP 500", failed(500), true},
        {"HTTP 599", failed(599), true},
        {"HTTP 404", failed(404), false},
        {"HTTP 600", failed(600), false},
        {"other domain 500",
         std::make_exception_ptr(DownloadError::downloadFailed("f", std::make_exception_ptr(DomainError("Other", 500)))),
         false},
        {"no underlying", std::make_exception_ptr(DownloadError::downloadFailed("f", nullptr)), false},
        {"not found", std::make_exception_ptr(DownloadError::modelNotFound("p")), false},
        {"html", std::make_exception_ptr(DownloadError::htmlErrorResponse("p", "s")), false},
        {"offline", std::make_exception_ptr(DownloadError::networkDisabled("o")), false},
        {"missing", std::make_exception_ptr(DownloadError::modelMissing("r", {"a"})), false},
        {"invalid response", std::make_exception_ptr(DownloadError::invalidResponse()), false},
        {"hint", std::make_exception_ptr(RetryPolicy::RetryAfterHint(failed(503), 5)), false},
        {"other error", std::make_exception_ptr(std::runtime_error("x")), false},
        {"not an exception", std::make_exception_ptr(42), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RetryPolicy::isRetryable(c.error), c.retryable) << c.name;
    }
}

// Causes can be linked in two ways, through an underlying exception_ptr or through
// std::nested_exception, and the search has to follow both.
TEST(RetryPolicy, CancellationIsFoundDownTheChainOfUnderlyingErrors) {
    const auto cancelled = platform::cancellationError();
    std::exception_ptr nested;
    try {
        try {
            throw platform::CancellationError();
        } catch (...) {
            // Must run inside the catch block: it attaches the exception being handled at that
            // moment, here the cancellation.
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (...) {
        nested = std::current_exception();
    }
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool cancellation;
    };
    // A hint hides the cancellation it wraps, and a null pointer is a valid argument that means no
    // cancellation.
    const Case cases[] = {
        {"itself", cancelled, true},
        {"two levels down",
         std::make_exception_ptr(DownloadError::downloadFailed(
             "f", std::make_exception_ptr(DomainError("Wrapper", 1, cancelled)))),
         true},
        {"nested", nested, true},
        {"time-out", std::make_exception_ptr(platform::NetError(platform::NetErrorKind::timedOut, "t")), false},
        {"HTTP 500 chain", failed(500), false},
        {"hint around a cancellation", std::make_exception_ptr(RetryPolicy::RetryAfterHint(cancelled, 1)), false},
        {"nothing", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RetryPolicy::isCancellation(c.error), c.cancellation) << c.name;
    }
}

TEST(RetryPolicy, ACycleOfUnderlyingErrorsEndsAsNoCancellation) {
    // An error can only be built around one that already exists, so the loop has to be closed
    // afterwards by assigning to the first error.
    const std::exception_ptr first = std::make_exception_ptr(DomainError("A", 1));
    const std::exception_ptr second = std::make_exception_ptr(DomainError("B", 2, first));
    try {
        std::rethrow_exception(first);
    } catch (DomainError& error) {
        error = DomainError("A", 1, second);  // first → second → first
    }
    // A walk without a guard against repeats would never return from this call.
    EXPECT_FALSE(RetryPolicy::isCancellation(first));
    try {
        std::rethrow_exception(first);
    } catch (DomainError& error) {
        error = DomainError("A", 1);  // no cycle left to leak
    }
}

// -3 is raised to 0, while 2.5 passes unchanged; the wrapped failure may be null.
TEST(RetryPolicy, AHintNeverWaitsANegativeTime) {
    EXPECT_EQ(RetryPolicy::RetryAfterHint(nullptr, -3).retryAfter(), 0.0);
    EXPECT_EQ(RetryPolicy::RetryAfterHint(nullptr, 2.5).retryAfter(), 2.5);
}

}  // namespace
}  // namespace coravox
