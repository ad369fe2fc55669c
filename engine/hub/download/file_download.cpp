/*
 * Brings one repository file to disk by way of a partial file, and fetches small replies straight
 * into memory. downloadFile settles the cases that need no transfer, builds the request and runs
 * downloadAttempt under withRetry; the partial file is renamed to the destination only after it
 * has passed the content checks. What one attempt leaves for the next lies on disk: the partial
 * bytes and a validator beside them, and bytes without a validator are thrown away. Failures
 * travel as DownloadError, whose kind affects whether another attempt follows. Two wrappers add to
 * that: a hint with the server's wait, and a marker that ends the loop early.
 */
#include "engine/hub/download/file_download.h"

#include "engine/hub/models/model_cache.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "engine/hub/models/cache_adoption.h"

#include "engine/hub/models/model_registry.h"
#include "engine/hub/download/streaming_transfer.h"
#include "platform/files/file_access.h"
#include "platform/net/parsed_url.h"
#include "platform/net/percent_encoding.h"
#include "platform/text/text.h"

namespace coravox::ModelHub {

namespace {

// The characters a URL path keeps as they are, "/" between the components included.
constexpr std::string_view kPathCharacters = "-._~!$&'()*+,;=:@/";
// Only this much of a file is read to look for markup, so a large model file is not loaded into
// memory.
constexpr std::size_t kSniffBytes = 512;

// A weak ETag ("W/" prefix) promises equivalent content, not equal bytes, and If-Range demands a
// strong one. Appending to a partial file needs equal bytes, so a weak tag is passed over for
// Last-Modified; with neither header there is no validator.
std::optional<std::string> resumeValidatorOf(const platform::HttpHeaders& headers) {
    if (const std::optional<std::string> etag = headers.get("ETag"); etag && !etag->starts_with("W/")) return etag;
    return headers.get("Last-Modified");
}

std::optional<std::string> readValidator(const std::filesystem::path& validator) {
    std::ifstream in(validator, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string raw{std::istreambuf_iterator<char>(in), {}};
    // A file that is not well-formed UTF-8 is taken as damaged and counts as no validator, rather
    // than being sent as a header value.
    if (platform::text::wellFormedUtf8(raw) != raw) return std::nullopt;
    // The result can be an empty string, which downloadAttempt treats like a missing validator.
    return platform::text::trimmingWhitespaceAndNewlines(raw);
}

bool isStatusIn(int status, int low, int high) { return status >= low && status <= high; }

// 429 and 503: rate limited, with the server's wait as a hint when it sent one.
void throwIfRateLimited(int status, const platform::HttpHeaders& headers, std::string_view activity) {
    if (status != 429 && status != 503) return;
    DownloadError limited = DownloadError::rateLimited(
        status, "Rate limited while " + std::string(activity) + " (HTTP " + std::to_string(status) + ")");
    if (const std::optional<double> delay = retryAfter(headers)) {
        throw RetryPolicy::RetryAfterHint(std::make_exception_ptr(limited), *delay);
    }
    throw limited;
}

// A proxy or captive portal answers with a page instead of the file.
void rejectHTMLContentType(const platform::HttpHeaders& headers, std::string_view path) {
    if (const std::optional<std::string> type = headers.get("Content-Type")) {
        // Media types ignore case and may carry parameters, as in "Text/HTML; charset=utf-8",
        // hence the lower-casing and the search instead of an equality test.
        const std::string lower = platform::text::lowercased(*type);
        if (lower.find("text/html") != std::string::npos) {
            throw DownloadError::invalidArtifact(std::string(path), "server returned Content-Type: " + lower);
        }
    }
}

// Both the writer (checkDigest) and the reader (isDigestMismatch) of this prefix use the constant;
// the reason must keep starting with it, or repeated mismatches go uncounted.
constexpr std::string_view kDigestMismatch = "SHA-256 mismatch";

// A wrong digest shares its kind with empty, HTML and wrong-size files, so only the start of the
// reason tells it apart.
bool isDigestMismatch(const DownloadError& error) {
    return error.kind() == DownloadError::Kind::invalidArtifact && error.reason().starts_with(kDigestMismatch);
}

// Carries a failure through the retry loop without another attempt.
struct FinalAttempt {
    std::exception_ptr failure;
};

// DownloadError::invalidArtifact when the complete file's digest is not the listed one.
void checkDigest(const std::filesystem::path& file, std::string_view path,
                 const std::optional<std::string>& expectedSHA256) {
    if (!expectedSHA256) return;
    // Hashes the whole file, including bytes kept from earlier attempts, so a badly joined resume
    // is caught too. The comparison is by exact text; expectedSHA256 supplies lower case.
    const std::string actual = sha256HexDigest(file);
    if (actual != *expectedSHA256) {
        throw DownloadError::invalidArtifact(std::string(path), std::string(kDigestMismatch) + " (expected " +
                                                                    *expectedSHA256 + ", got " + actual + ")");
    }
}

}  // namespace

std::optional<std::string> expectedSHA256(const RemoteFile& file) {
    if (!file.contentID || file.contentID->kind != RemoteFile::ContentID::Kind::lfsSHA256) return std::nullopt;
    const std::string digest = platform::text::lowercased(file.contentID->value);
    const bool hex = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    // An id that is not a plain digest switches the check off instead of failing the download. 64
    // digits are the 32 bytes of a SHA-256.
    if (!hex) return std::nullopt;
    return digest;
}

std::int64_t partialFileSize(const std::filesystem::path& partial) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(partial, error);
    // On an error file_size returns the largest unsigned value, so the error must be tested before
    // the size is used.
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The two files go together, since a validator says something only about the bytes beside it.
// Errors are ignored because either file may be absent.
void discardPartial(const std::filesystem::path& partial, const std::filesystem::path& validator) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    std::filesystem::remove(validator, ignored);
}

void storeResumeValidator(const platform::HttpResponseHead& response, const std::filesystem::path& validator) {
    // A 206 continues the body whose validator is already stored, and a status outside 2xx does
    // not describe the file; both leave the stored value alone.
    if (response.status == 206 || !isStatusIn(response.status, 200, 299)) return;
    if (const std::optional<std::string> value = resumeValidatorOf(response.headers)) {
        try {
            platform::writeFileAtomically(validator, *value);
        } catch (const std::exception&) {
            // Without a validator the next attempt starts the file afresh.
        }
    } else {
        // The new body came without a validator. Keeping the old one would let it vouch for bytes
        // it does not belong to.
        std::error_code ignored;
        std::filesystem::remove(validator, ignored);
    }
}

// The order picks the most telling reason: HTML is looked for before the sizes are compared, so a
// portal's page is reported as a page and not as a size mismatch. The response is absent when the
// bytes come from an earlier attempt.
void validateArtifact(const std::filesystem::path& file, const std::optional<platform::HttpResponseHead>& response,
                      std::string_view path, std::int64_t expectedSize) {
    // Always throws, so the checks below need no return after calling it.
    const auto fail = [&](std::string reason) { throw DownloadError::invalidArtifact(std::string(path), std::move(reason)); };
    if (response) rejectHTMLContentType(response->headers, path);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size == 0) fail("empty file");
    if (std::ifstream in{file, std::ios::binary}) {
        std::string head(kSniffBytes, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // Cuts the buffer to what was read; a 10-byte file would otherwise be followed by 502 zero
        // bytes.
        head.resize(static_cast<std::size_t>(in.gcount()));
        if (looksLikeHTML(head)) fail("response body begins with HTML markup");
    }
    // 0 or less means the size is unknown. Testing that first also keeps a negative value from
    // turning into a huge unsigned one.
    if (expectedSize >= 1 && static_cast<std::uintmax_t>(expectedSize) != size) {
        fail("size mismatch (expected " + std::to_string(expectedSize) + " bytes, got " + std::to_string(size) + ")");
    }
}

std::filesystem::path downloadAttempt(int attempt, std::string_view path, const platform::HttpRequest& base,
                                      const std::filesystem::path& partial, const std::filesystem::path& validator,
                                      std::int64_t listedSize, std::int64_t minStallBytes, double stallWindow,
                                      const std::optional<platform::HttpClientOptions>& configuration,
                                      const ByteProgressHandler& onBytes, const TransferContext& context,
                                      const std::optional<std::string>& expectedSHA256) {
    // Comes before the partial file is touched, so an attempt refused here leaves it for a later
    // resume.
    ensureOnline("download", path);
    // A copy, because the range headers below belong to this attempt only; the next one may start
    // from another offset.
    platform::HttpRequest request = base;
    std::int64_t offset = partialFileSize(partial);
    const std::optional<std::string> resume = readValidator(validator);
    if (offset > 0) {
        if (!resume || resume->empty()) {
            discardPartial(partial, validator);  // nothing proves the bytes still belong to the file
            offset = 0;
        } else if (listedSize > 0 && offset >= listedSize) {
            // All listed bytes are already there, so a range request would ask for nothing: with
            // 1000 of 1000 bytes, "bytes=1000-" starts past the end. The file is checked on the
            // spot instead. One that is too long, say 1200 bytes, fails the size check and is
            // fetched afresh within this same attempt.
            try {
                validateArtifact(partial, std::nullopt, path, listedSize);
                checkDigest(partial, path, expectedSHA256);
                std::error_code ignored;
                std::filesystem::remove(validator, ignored);
                return partial;
            } catch (const DownloadError&) {
                discardPartial(partial, validator);
                offset = 0;
            }
        } else {
            // Byte positions start at 0, so with 700 bytes on disk "bytes=700-" names the first
            // missing one. If-Range makes the server send that rest (206) only while the validator
            // still matches, and otherwise the whole new file (200).
            request.headers.set("Range", "bytes=" + std::to_string(offset) + "-");
            request.headers.set("If-Range", *resume);
            logger().info("Resuming " + std::string(path) + " from byte " + std::to_string(offset) + " (attempt " +
                          std::to_string(attempt) + ")");
        }
    }

    platform::HttpResponseHead response;
    std::optional<platform::HttpResponseHead> head;
    // Failures other than invalidArtifact, such as a stall, pass through with the partial file and
    // validator left in place, so the next attempt can continue from there.
    try {
        response = streamDownload(
            request, partial, offset, path, minStallBytes, stallWindow, configuration, onBytes,
            [&validator, &head](const platform::HttpResponseHead& received) {
                // Kept outside the call because streamDownload may throw before it returns a
                // response, and the handler below still wants the headers.
                head = received;
                // Stored from the callback rather than after the return, so a transfer that breaks
                // off later still leaves its validator for a resume.
                storeResumeValidator(received, validator);
            },
            context.stop, context.watchdogQueue ? *context.watchdogQueue : stallWatchdogQueue(), listedSize);
    } catch (const DownloadError& error) {
        // A body that ran past its size or landed at the wrong offset is not the file: none of it
        // is kept for a resume.
        if (error.kind() != DownloadError::Kind::invalidArtifact) throw;
        discardPartial(partial, validator);
        // A portal's page is longer than most files: say what it was.
        if (head) rejectHTMLContentType(head->headers, path);
        throw;
    }

    const int status = response.status;
    // Must precede the general failure at the end, or a 503 would lose the server's wait.
    throwIfRateLimited(status, response.headers, "downloading " + std::string(path));
    if (status == 416) {
        // The stored offset is no use to this server. With the files gone the next attempt asks
        // for the whole file, and invalidArtifact is a kind that gets retried.
        discardPartial(partial, validator);
        throw DownloadError::invalidArtifact(std::string(path), "server rejected resume range (416)");
    }
    if (isStatusIn(status, 200, 299)) {
        try {
            // Looks at the complete file after a 206 as well, not just at the part that arrived
            // now.
            validateArtifact(partial, response, path, listedSize);
            checkDigest(partial, path, expectedSHA256);
        } catch (const DownloadError&) {
            discardPartial(partial, validator);
            throw;
        }
        // Only the validator goes; the partial file is the result, which downloadFile moves into
        // place.
        std::error_code ignored;
        std::filesystem::remove(validator, ignored);
        return partial;
    }
    // The status travels inside as the underlying error, where the retry policy finds it: 500 gets
    // another attempt, 404 does not.
    throw DownloadError::downloadFailed(std::string(path), std::make_exception_ptr(DomainError::http(status)));
}

std::string fetchOnce(int /*attempt*/, std::string_view description, const platform::HttpClient& session,
                      const platform::HttpRequest& request, std::stop_token stop) {
    ensureOnline("fetchFile", description);
    platform::HttpResponse response = session.send(request, stop);
    if (response.status == 0) throw DownloadError::invalidResponse();
    throwIfRateLimited(response.status, response.headers, "fetching " + std::string(description));
    // The status is judged before the body, so an HTML error page sent with a 404 is reported as
    // HTTP 404 and not as an invalid artifact.
    if (!isStatusIn(response.status, 200, 299)) {
        throw DownloadError::downloadFailed(std::string(description),
                                            std::make_exception_ptr(DomainError::http(response.status)));
    }
    rejectHTMLContentType(response.headers, description);
    if (response.body.empty()) throw DownloadError::invalidArtifact(std::string(description), "empty file");
    if (looksLikeHTML(response.body)) {
        throw DownloadError::invalidArtifact(std::string(description), "response body begins with HTML markup");
    }
    // A member of a local object is not moved implicitly on return; without std::move the body
    // would be copied.
    return std::move(response.body);
}

FileDownloadOutcome downloadFile(const RemoteFile& file, std::string_view repoId,
                                 const std::filesystem::path& destination, std::string_view revision,
                                 bool replaceFileWithFolder, const DownloadConfig& config,
                                 const std::optional<platform::HttpClientOptions>& configuration,
                                 ByteProgressHandler onBytes, const TransferContext& context) {
    // Checked first, before the path goes into a URL or a folder is created.
    if (!isSafeHubPath(file.path)) {
        throw UnsafeHubPathError(file.path);
    }
    std::error_code error;
    // symlink_status does not follow links, so even a link whose target is gone counts as present.
    // Whatever is found there is left as it is, with no check of its size or digest.
    if (std::filesystem::exists(std::filesystem::symlink_status(destination, error))) {
        return FileDownloadOutcome::alreadyPresent;
    }
    const std::filesystem::path folder = destination.parent_path();
    if (replaceFileWithFolder) {
        ensureDirectory(folder);
    } else {
        std::filesystem::create_directories(folder);
    }
    // An empty file cannot go through the transfer, since validateArtifact rejects a size of 0, so
    // it is created here without a request.
    if (file.size == 0) {
        std::ofstream created(destination, std::ios::binary);  // a failure to create it is ignored
        return FileDownloadOutcome::createdEmpty;
    }

    // "/" stays as it is to keep the folders apart, while a space is escaped: "a b/c.bin" becomes
    // "a%20b/c.bin".
    const std::string encoded = platform::percentEncoded(file.path, kPathCharacters);
    const Environment& environment = context.environment ? *context.environment : processEnvironment();
    const std::string url = ModelRegistry::baseURL(environment) + "/" + ModelRegistry::applyRepoOverrides(repoId) +
                            "/resolve/" + std::string(revision) + "/" + encoded;
    if (!platform::ParsedURL::parse(url)) throw ModelRegistry::Error::invalidURL(url);
    const platform::HttpRequest base = authorizedRequest(url, config.timeout, environment);

    // The suffix is appended, not swapped for the extension, so "a.bin" and "a.json" get separate
    // partial files. Staying in the destination's folder also lets the last step be a plain
    // rename.
    std::filesystem::path partial = destination;
    partial += ".partial";
    std::filesystem::path validator = partial;
    validator += ".etag";

    const std::optional<std::string> digest = expectedSHA256(file);
    // The same bytes twice with a wrong digest: the server holds another file, and fetching it
    // again cannot help.
    int digestMismatches = 0;
    std::filesystem::path complete;
    try {
        complete = withRetry(
            file.path, 4, 1.0, logger(),
            [&](int attempt) {
                try {
                    return downloadAttempt(attempt, file.path, base, partial, validator, file.size,
                                           config.minStallBytes, config.stallWindow, configuration, onBytes, context,
                                           digest);
                } catch (const DownloadError& error) {
                    // The counter lives outside the lambda and moves only for digest mismatches,
                    // because && skips the increment otherwise. Mismatch, stall, mismatch thus
                    // ends the loop at the third attempt.
                    if (isDigestMismatch(error) && ++digestMismatches >= 2) {
                        throw FinalAttempt{std::current_exception()};
                    }
                    throw;
                }
            },
            context.stop, context.sleep ? *context.sleep : steadySleep());
    } catch (const FinalAttempt& last) {
        std::rethrow_exception(last.failure);
    }

    std::filesystem::remove(destination, error);  // a failure to remove shows in the move
    // Takes no error code, so a failed move throws and "downloaded" is returned only once the file
    // is in place.
    std::filesystem::rename(complete, destination);
    return FileDownloadOutcome::downloaded;
}

}  // namespace coravox::ModelHub
