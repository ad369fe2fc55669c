#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/loopback_http_server.h"
#include "tests/support/recorded_http_request.h"

namespace testsupport {

// One file a loopback hub repository holds.
struct HubFile {
    static HubFile of(std::string path, std::string content) {
        HubFile file;
        file.path = std::move(path);
        file.content = std::move(content);
        return file;
    }

    std::string path;  // "/"-separated, relative to the repository
    std::string content;
    std::optional<std::string> etag;          // sent as written, quotes included
    std::optional<std::string> lastModified;  // sent as written
    std::string contentType = "application/octet-stream";
    // Listed with an "lfs" object whose "oid" is this (and "size"); without it the entry's
    // own "oid" is `blobOid`.
    std::optional<std::string> lfsOid;
    std::string blobOid = "0000000000000000000000000000000000000000";
    // The hub answers the resolve URL with 302 to the content host, which serves the bytes.
    bool onContentHost = false;
    // Pace of the body: pieces of this size with a pause before each after the first (0: at once).
    std::size_t trickleChunk = 0;
    std::chrono::milliseconds trickleDelay{0};
};

// A model hub on 127.0.0.1 for tests, with a second server standing for the content host that
// downloads are redirected to. It serves:
//   GET /api/models/<repo>/tree/<revision>[/<dir>]   one directory level as a JSON array (with
//       "?recursive=true" every folder and file below it), `pageSize` entries a page, further
//       pages named by `Link: <…?cursor=N>; rel="next"`;
//   GET /<repo>/resolve/<revision>/<path>            the file, with "ETag", "Last-Modified",
//       "Range" and "If-Range" (206, or 416 past the end; a stale validator gets the whole file);
// and records every request each server got. Replies queued with `failNext` come first.
class LoopbackModelHub {
public:
    LoopbackModelHub();
    ~LoopbackModelHub();
    LoopbackModelHub(const LoopbackModelHub&) = delete;
    LoopbackModelHub& operator=(const LoopbackModelHub&) = delete;

    // "http://127.0.0.1:<port>", the base URL a client gives the registry.
    std::string baseURL() const;
    std::string contentHostURL() const;
    std::uint16_t contentHostPort() const;

    void addFile(std::string_view repo, std::string_view revision, HubFile file);
    // A whole compiled bundle at the repository path `bundle` (a ".mlmodelc" folder): its
    // "coremldata.bin" holding `data`, its program text "model.mil" and "weights/weight.bin".
    void addBundle(std::string_view repo, std::string_view revision, std::string_view bundle, std::string data,
                   bool onContentHost = false);
    // Replaces the content (and validators) of a file already added: a file changed on the hub.
    void changeFile(std::string_view repo, std::string_view revision, HubFile file);
    void setPageSize(std::size_t entries);
    // Every tree page names this as its next page instead of the real one (once set).
    void setNextLink(std::optional<std::string> target);

    // The next request whose decoded path ends with `pathSuffix` gets `reply` instead of the
    // normal answer (queued replies go in order).
    void failNext(std::string_view pathSuffix, HttpReply reply);
    // The next request for the file gets its normal answer cut after `bytes` body bytes.
    void interruptNext(std::string_view pathSuffix, std::size_t bytes);

    // Ready-made faults.
    static HttpReply rateLimited(int status, std::optional<std::string> retryAfter);
    static HttpReply htmlPage(int status);

    std::vector<RecordedHttpRequest> hubRequests() const;
    std::vector<RecordedHttpRequest> contentRequests() const;
    // Requests for resolve URLs or content, on either server, in arrival order per server.
    std::vector<RecordedHttpRequest> fileRequests() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    LoopbackHttpServer content_;
    LoopbackHttpServer hub_;
};

}  // namespace testsupport
