/*
 * Builds the errors that hub transfers report, turns byte, file and model counts into one overall
 * fraction, and classifies caught errors for retrying. Error factories fill an object's fields and
 * then fix its description, so what() just hands out a stored string. ProgressReporter computes
 * from its arguments alone, while ConcurrentProgress keeps counters behind a mutex and feeds the
 * same kind of handler. The RetryPolicy functions rethrow an exception_ptr to learn its type; two
 * of them follow the chain of causes, and isRetryable judges the outermost error.
 */
#include "engine/hub/download/download_types.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/net/net_error.h"

namespace coravox {

namespace {

// Whole seconds, the fraction cut off; windows outside the 64-bit range are pinned to it.
std::string wholeSeconds(double seconds) {
    // NaN compares false with both limits below and would reach the integer cast, where its result
    // is undefined.
    if (std::isnan(seconds)) return "0";
    // Slightly under 2^63 (about 9.223e18), so whatever passes both tests fits the cast. A window
    // of 120.9 gives "120".
    constexpr double limit = 9.2e18;
    if (seconds >= limit) return std::to_string(std::numeric_limits<std::int64_t>::max());
    if (seconds <= -limit) return std::to_string(std::numeric_limits<std::int64_t>::min());
    return std::to_string(static_cast<std::int64_t>(seconds));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

// description_ is built from domain_ and code_, so it has to stay declared after them; the
// `domain` argument is already moved from at that point. http(503) reads "The operation couldn't
// be completed. (HTTP error 503.)".
DomainError::DomainError(std::string domain, int code, std::exception_ptr underlying)
    : domain_(std::move(domain)), code_(code), underlying_(std::move(underlying)),
      description_("The operation couldn't be completed. (" + domain_ + " error " +
                   std::to_string(code_) + ".)") {}

// Last step of the factories. They move their string arguments into the fields first, so the text
// must be put together from the fields, not from the emptied arguments.
DownloadError& DownloadError::described(std::string description) {
    description_ = std::move(description);
    return *this;
}

DownloadError DownloadError::rateLimited(int statusCode, std::string message) {
    DownloadError error(Kind::rateLimited);
    error.statusCode_ = statusCode;
    error.text_ = std::move(message);
    return error.described("Hugging Face rate limit encountered: " + error.text_);
}

DownloadError DownloadError::downloadFailed(std::string path, std::exception_ptr underlying) {
    DownloadError error(Kind::downloadFailed);
    error.text_ = std::move(path);
    error.underlying_ = std::move(underlying);
    return error.described("Failed to download " + error.text_ + ": " + describeError(error.underlying_));
}

DownloadError DownloadError::modelNotFound(std::string path) {
    DownloadError error(Kind::modelNotFound);
    error.text_ = std::move(path);
    return error.described("Model file not found: " + error.text_);
}

DownloadError DownloadError::htmlErrorResponse(std::string path, std::string snippet) {
    DownloadError error(Kind::htmlErrorResponse);
    error.text_ = std::move(path);
    error.detail_ = std::move(snippet);
    return error.described("HuggingFace returned HTML instead of JSON for " + error.text_ +
                           " (rate limit or server issue): " + error.detail_);
}

DownloadError DownloadError::invalidArtifact(std::string path, std::string reason) {
    DownloadError error(Kind::invalidArtifact);
    error.text_ = std::move(path);
    error.detail_ = std::move(reason);
    return error.described("Downloaded artifact for " + error.text_ + " is invalid (" + error.detail_ +
                           "); refusing to cache it.");
}

DownloadError DownloadError::stalled(std::string path, double window) {
    DownloadError error(Kind::stalled);
    error.text_ = std::move(path);
    error.window_ = window;
    return error.described("Download of " + error.text_ + " stalled (no meaningful progress for " +
                           wholeSeconds(window) + "s); cancelled for retry.");
}

DownloadError DownloadError::networkDisabled(std::string operation) {
    DownloadError error(Kind::networkDisabled);
    error.text_ = std::move(operation);
    return error.described("Coravox offline mode: " + error.text_ + " blocked");
}

DownloadError DownloadError::modelMissing(std::string repo, std::vector<std::string> missing) {
    DownloadError error(Kind::modelMissing);
    error.text_ = std::move(repo);
    error.missing_ = std::move(missing);
    return error.described("Coravox offline mode: required models missing for " + error.text_ + ": " +
                           joined(error.missing_, ", "));
}

DownloadError DownloadError::invalidResponse() {
    return DownloadError(Kind::invalidResponse).described("Received an invalid response from Hugging Face.");
}

void ProgressReporter::reportDownload(std::int64_t bytesDone, std::int64_t totalBytes, int completedFiles,
                                      int totalFiles) const {
    // Without a known total there is no report at all, not even for finished files.
    if (totalBytes <= 0) return;
    // Capped at 1 because more bytes can arrive than were listed. With a weight of 0.5, 30 of 120
    // bytes are reported as 0.5 * 0.25 = 0.125.
    const double fraction =
        totalFiles <= 0 ? 1.0
                        : std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(totalBytes));
    if (handler) {
        handler({downloadPhaseWeight * fraction, DownloadPhase::downloading(completedFiles, totalFiles)});
    }
}

void ProgressReporter::reportCompiling(const std::string& modelName, int modelsDone, int modelCount) const {
    // A count of zero would divide by zero below.
    if (modelCount <= 0 || !handler) return;
    // Starts where the download phase ends: with a weight of 0.5, 1 of 4 models gives 0.5 + 0.5 *
    // 0.25 = 0.625. modelsDone must lie within 0 and modelCount for the result to stay between the
    // weight and 1.
    const double fraction = downloadPhaseWeight + (1.0 - downloadPhaseWeight) * static_cast<double>(modelsDone) /
                                                      static_cast<double>(modelCount);
    handler({fraction, DownloadPhase::compiling(modelName)});
}

ConcurrentProgress::ConcurrentProgress(ProgressReporter reporter, std::int64_t totalBytes, int totalFiles)
    : reporter_(std::move(reporter)), totalBytes_(totalBytes), totalFiles_(totalFiles) {}

std::shared_ptr<ConcurrentProgress> ConcurrentProgress::make(ProgressReporter reporter, std::int64_t totalBytes,
                                                             int totalFiles) {
    // make_shared cannot reach the private constructor. The object has to be owned by a
    // shared_ptr, since fileProgressHandler calls shared_from_this.
    return std::shared_ptr<ConcurrentProgress>(new ConcurrentProgress(std::move(reporter), totalBytes, totalFiles));
}

ByteProgressHandler ConcurrentProgress::fileProgressHandler(int fileKey) {
    if (!reporter_.handler) return {};
    // The transfer's own expected total is ignored; fractions are measured against the listed
    // total.
    return [self = shared_from_this(), fileKey](std::int64_t written, std::int64_t) {
        self->updateFile(fileKey, written);
    };
}

void ConcurrentProgress::updateFile(int fileKey, std::int64_t bytesWritten) {
    // Without sizes the byte counts say nothing; this runs for every chunk, so no lock either.
    if (totalBytes_ <= 0) return;
    std::lock_guard lock(mutex_);
    // Replaces the entry instead of adding to it, because `written` is the file's running count. A
    // file that starts again simply lowers its entry.
    state_.inFlightBytes[fileKey] = bytesWritten;
    reportLocked();
}

// Call once per file, after its last updateFile: a later update would put the in-flight entry back
// beside the completed bytes.
int ConcurrentProgress::fileCompleted(int fileKey, std::int64_t fileSize) {
    std::lock_guard lock(mutex_);
    // The in-flight count is exchanged for the listed size under one lock, so no report sees the
    // file counted twice or not at all.
    state_.inFlightBytes.erase(fileKey);
    if (fileSize > 0) state_.completedBytes += fileSize;
    state_.completedFiles += 1;
    reportLocked();
    return state_.completedFiles;
}

// The caller must hold mutex_. With 200 bytes in total, 100 completed and 50 in flight, the
// fraction is 0.75. Without sizes, files are counted instead, so 1 of 4 gives 0.25; with no files
// it is 1.
void ConcurrentProgress::reportLocked() {
    std::int64_t inFlight = 0;
    for (const auto& [key, bytes] : state_.inFlightBytes) inFlight += bytes;
    const std::int64_t done = state_.completedBytes + inFlight;
    double fraction = 1.0;
    if (totalFiles_ > 0) {
        fraction = totalBytes_ > 0
                       ? std::min(1.0, static_cast<double>(done) / static_cast<double>(totalBytes_))
                       : std::min(1.0, static_cast<double>(state_.completedFiles) / totalFiles_);
    }
    // Holds the highest value reached, so a restarted file leaves the reported fraction where it
    // was until the bytes catch up.
    state_.maxFraction = std::max(state_.maxFraction, reporter_.downloadPhaseWeight * fraction);
    if (reporter_.handler) {
        reporter_.handler({state_.maxFraction, DownloadPhase::downloading(state_.completedFiles, totalFiles_)});
    }
}

namespace RetryPolicy {

// The comparison is false for NaN too, so NaN and negative waits both become 0.
RetryAfterHint::RetryAfterHint(std::exception_ptr underlying, double retryAfter)
    : underlying_(std::move(underlying)), retryAfter_(retryAfter > 0 ? retryAfter : 0.0) {}

const char* RetryAfterHint::what() const noexcept { return "The operation couldn't be completed. (RetryAfterHint)"; }

namespace {

// The error an error says it was caused by; none at the end of the chain.
std::exception_ptr underlyingOf(const std::exception& error) {
    // A null cause does not end the lookup: the object may still carry one as a
    // std::nested_exception.
    if (const auto* domain = dynamic_cast<const DomainError*>(&error); domain && domain->underlying()) {
        return domain->underlying();
    }
    if (const auto* download = dynamic_cast<const DownloadError*>(&error); download && download->underlying()) {
        return download->underlying();
    }
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) return nested->nested_ptr();
    return nullptr;
}

// Walks the chain of underlying errors until `verdict` gives one; false at its end, at an error
// that is no std::exception, and at a loop.
template <class Verdict>
bool holdsDownTheChain(const std::exception_ptr& error, Verdict verdict) {
    std::set<const void*> visited;
    std::exception_ptr current = error;
    while (current) {
        const void* address = nullptr;
        std::exception_ptr next;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            // The verdict comes before the loop check, so each error is judged before the walk can
            // stop at it.
            if (const std::optional<bool> found = verdict(e)) return *found;
            address = &e;
            // `e` is valid only inside the handler, while the exception_ptr taken from it keeps
            // the next error alive for the following round.
            next = underlyingOf(e);
        } catch (const std::nested_exception& e) {
            // Reached when the thrown type is no std::exception but was wrapped by
            // std::throw_with_nested. It gets no verdict, yet its cause is still followed.
            address = &e;
            next = e.nested_ptr();
        } catch (...) {
            return false;
        }
        // In a chain A, B, A the third insert fails and ends the walk.
        if (!visited.insert(address).second) return false;
        current = next;
    }
    return false;
}

}  // namespace

bool isCancellation(const std::exception_ptr& error) {
    return holdsDownTheChain(error, [](const std::exception& e) -> std::optional<bool> {
        if (dynamic_cast<const platform::CancellationError*>(&e)) return true;
        // A hint settles the question at once; the error it carries is not looked at.
        if (dynamic_cast<const RetryAfterHint*>(&e)) return false;
        return std::nullopt;
    });
}

bool isDiskFull(const std::exception_ptr& error) {
    return holdsDownTheChain(error, [](const std::exception& e) -> std::optional<bool> {
        if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
            // Translates platform codes into generic ones where an equivalent exists, so the errno
            // constants match both kinds. std::filesystem::filesystem_error is covered as well,
            // being a std::system_error.
            const std::error_condition condition = system->code().default_error_condition();
            if (condition.category() == std::generic_category() &&
                (condition.value() == ENOSPC || condition.value() == EDQUOT)) {
                return true;
            }
        }
        return std::nullopt;
    });
}

// Does not walk the chain: apart from downloadFailed, the outermost type decides. A RetryAfterHint
// passed in still wrapped gives false.
bool isRetryable(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const platform::NetError& e) {
        switch (e.kind()) {
            case platform::NetErrorKind::timedOut:
            case platform::NetErrorKind::cannotConnect:
            case platform::NetErrorKind::connectionLost:
            case platform::NetErrorKind::tlsFailure:
                return true;
            default:
                return false;
        }
    } catch (const DownloadError& e) {
        switch (e.kind()) {
            case DownloadError::Kind::rateLimited:
            case DownloadError::Kind::invalidArtifact:
            case DownloadError::Kind::stalled:
                return true;
            case DownloadError::Kind::downloadFailed:
                try {
                    // Looks one level down for a server error: an HTTP 503 is retried, a 404 is
                    // not. A missing cause or one of another type, a NetError included, ends at
                    // the false below.
                    if (e.underlying()) std::rethrow_exception(e.underlying());
                } catch (const DomainError& status) {
                    return status.domain() == "HTTP" && status.code() >= 500 && status.code() <= 599;
                } catch (...) {
                }
                return false;
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}

}  // namespace RetryPolicy

}  // namespace coravox
