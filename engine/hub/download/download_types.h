#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace coravox {

// Settings of a repository download.
struct DownloadConfig {
    double timeout = 1800.0;              // seconds, per file request
    std::int64_t minStallBytes = 1048576;  // fewest bytes per stall window; 0 or less: no watchdog
    double stallWindow = 120.0;            // seconds; 0 or less: no watchdog
    int maxConcurrentFiles = 4;

    static DownloadConfig defaults() { return {}; }

    friend bool operator==(const DownloadConfig&, const DownloadConfig&) = default;
};

struct DownloadPhase {
    enum class Kind { listing, downloading, compiling };

    Kind kind = Kind::listing;
    int completedFiles = 0;  // downloading only
    int totalFiles = 0;      // downloading only
    std::string modelName;   // compiling only; empty marks the end of the compile phase

    static DownloadPhase listing() { return {}; }
    static DownloadPhase downloading(int completedFiles, int totalFiles) {
        return {Kind::downloading, completedFiles, totalFiles, {}};
    }
    static DownloadPhase compiling(std::string modelName) {
        return {Kind::compiling, 0, 0, std::move(modelName)};
    }

    friend bool operator==(const DownloadPhase&, const DownloadPhase&) = default;
};

struct DownloadProgress {
    double fractionCompleted = 0.0;
    DownloadPhase phase;

    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The caller's progress callback; empty when the caller gave none. May be called from any
// thread.
using ProgressHandler = std::function<void(const DownloadProgress&)>;

// A transfer's byte callback: bytes written so far and the expected total.
using ByteProgressHandler = std::function<void(std::int64_t written, std::int64_t expected)>;

// An error identified by a domain and a code, optionally caused by another error; the form in
// which a hub status travels inside a DownloadError ("HTTP" and the status).
class DomainError : public std::exception {
public:
    DomainError(std::string domain, int code, std::exception_ptr underlying = nullptr);

    static DomainError http(int status) { return DomainError("HTTP", status); }

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    std::exception_ptr underlying() const { return underlying_; }

    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string domain_;
    int code_;
    std::exception_ptr underlying_;
    std::string description_;
};

// The one error of every hub transfer; what() is the English description.
class DownloadError : public std::exception {
public:
    enum class Kind {
        rateLimited,
        downloadFailed,
        modelNotFound,
        htmlErrorResponse,
        invalidArtifact,
        stalled,
        networkDisabled,
        modelMissing,
        invalidResponse,
    };

    static DownloadError rateLimited(int statusCode, std::string message);
    static DownloadError downloadFailed(std::string path, std::exception_ptr underlying);
    static DownloadError modelNotFound(std::string path);
    static DownloadError htmlErrorResponse(std::string path, std::string snippet);
    static DownloadError invalidArtifact(std::string path, std::string reason);
    static DownloadError stalled(std::string path, double window);
    static DownloadError networkDisabled(std::string operation);
    static DownloadError modelMissing(std::string repo, std::vector<std::string> missing);
    static DownloadError invalidResponse();

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    // The path, message, snippet, reason, operation or repository of the case.
    const std::string& path() const { return text_; }
    const std::string& message() const { return text_; }
    const std::string& operation() const { return text_; }
    const std::string& repo() const { return text_; }
    const std::string& snippet() const { return detail_; }
    const std::string& reason() const { return detail_; }
    double window() const { return window_; }
    const std::vector<std::string>& missing() const { return missing_; }
    std::exception_ptr underlying() const { return underlying_; }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit DownloadError(Kind kind) : kind_(kind) {}
    DownloadError& described(std::string description);

    Kind kind_;
    int statusCode_ = 0;
    std::string text_;
    std::string detail_;
    double window_ = 0.0;
    std::vector<std::string> missing_;
    std::exception_ptr underlying_;
    std::string description_;
};

// Turns progress of a download done one file after another, and of the compile phase after
// it, into the caller's fractions.
struct ProgressReporter {
    ProgressHandler handler;
    double downloadPhaseWeight = 0.5;  // share of the whole that the download phase covers

    // Bytes of the finished files plus those of the current one. Not kept monotonic: a file
    // that starts again reports a smaller fraction.
    void reportDownload(std::int64_t bytesDone, std::int64_t totalBytes, int completedFiles,
                        int totalFiles) const;
    void reportCompiling(const std::string& modelName, int modelsDone, int modelCount) const;
};

// Progress of several files downloading at once. The handler is called with the lock held, so
// the reports reach the caller one at a time and never decrease; it must return promptly and
// must not call back into this object.
class ConcurrentProgress : public std::enable_shared_from_this<ConcurrentProgress> {
public:
    struct Counters {
        std::map<int, std::int64_t> inFlightBytes;
        std::int64_t completedBytes = 0;
        int completedFiles = 0;
        double maxFraction = 0.0;
    };

    // totalBytes: the sum of the listed sizes, 0 or less when none are known.
    static std::shared_ptr<ConcurrentProgress> make(ProgressReporter reporter,
                                                    std::int64_t totalBytes, int totalFiles);

    // None when the reporter has no handler, so that transfers skip progress entirely. The
    // callback keeps this object alive.
    ByteProgressHandler fileProgressHandler(int fileKey);
    void updateFile(int fileKey, std::int64_t bytesWritten);
    // Also for a file skipped or created empty. Returns the completed-file count after it.
    int fileCompleted(int fileKey, std::int64_t fileSize);

private:
    ConcurrentProgress(ProgressReporter reporter, std::int64_t totalBytes, int totalFiles);
    void reportLocked();

    std::mutex mutex_;
    Counters state_;
    const ProgressReporter reporter_;
    const std::int64_t totalBytes_;
    const int totalFiles_;
};

namespace RetryPolicy {

// Carries the wait a server asked for ("Retry-After") with the error to report. No
// description of its own: the retry loop unwraps it.
class RetryAfterHint : public std::exception {
public:
    RetryAfterHint(std::exception_ptr underlying, double retryAfter);

    std::exception_ptr underlying() const { return underlying_; }
    double retryAfter() const { return retryAfter_; }

    const char* what() const noexcept override;

private:
    std::exception_ptr underlying_;
    double retryAfter_;
};

// A cancellation of the task, also when it lies somewhere down the chain of underlying errors.
bool isCancellation(const std::exception_ptr& error);
// A transient failure worth another attempt.
bool isRetryable(const std::exception_ptr& error);
// A full disk or an exhausted quota (ENOSPC, EDQUOT) anywhere down the chain: nothing to cure by
// deleting or fetching files again.
bool isDiskFull(const std::exception_ptr& error);

}  // namespace RetryPolicy

}  // namespace coravox
