#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/hub/download/download_types.h"
#include "platform/concurrency/scheduler.h"
#include "platform/net/http_client.h"
#include "platform/net/http_request.h"

namespace coravox {

using ResponseHandler = std::function<void(const platform::HttpResponseHead&)>;

// The "Content-Range" of a 206 reply, "bytes <first>-<last>/<total or *>"; none when it is not
// of that form (first after last, a negative or overflowing number, anything else).
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> total;  // none for "*"

    friend bool operator==(const ContentRange&, const ContentRange&) = default;
};
std::optional<ContentRange> parseContentRange(std::string_view value);

// The file's full size a 2xx reply announces, -1 when it names none: the total of its
// "Content-Range", else its "Content-Length" plus `base` (the bytes a 206 continues).
// DownloadError::invalidArtifact for a total that is negative or does not fit 64 bits.
std::int64_t announcedTotal(const platform::HttpHeaders& headers, std::int64_t base, std::string_view path);

// The one timer thread every stall watchdog ticks on, made on first use.
platform::Scheduler& stallWatchdogQueue();

// One transfer of a model file into its partial file: the body is written as it arrives, after
// the existing bytes for a 206 whose range starts at `resumeOffset`, from offset 0 for a 206
// that starts at 0 and for any other 2xx; the body of any other status is dropped without
// touching the file. A 206 that starts elsewhere empties the partial file and fails with
// DownloadError::invalidArtifact, so that the next attempt starts from zero. Returns the
// response head whatever its status; the caller judges it. Redirects are followed; the hub's
// "Authorization" never leaves its origin.
//
// The file never grows past the end of a 206's range nor past `listedSize`: the first byte
// beyond fails the transfer with DownloadError::invalidArtifact, and only what fitted is written.
//
// Blocks are reserved for the rest of the file only when the announced total equals
// `listedSize` (the listing's size; -1 when unknown), and the file is cut back to what was
// written at every end, so that no reservation outlives the transfer.
//
// A watchdog (when minStallBytes and stallWindow are both above 0) cuts a transfer that writes
// fewer than minStallBytes within a window: DownloadError::stalled. Other failures: the file
// error (std::system_error), platform::CancellationError when the caller stopped or the reply
// was not HTTP, the transport's NetError, DownloadError::invalidResponse.
platform::HttpResponseHead streamDownload(const platform::HttpRequest& request,
                                          const std::filesystem::path& destination, std::int64_t resumeOffset,
                                          std::string_view path, std::int64_t minStallBytes, double stallWindow,
                                          const std::optional<platform::HttpClientOptions>& configuration,
                                          ByteProgressHandler onProgress, ResponseHandler onResponse,
                                          std::stop_token stop = {},
                                          platform::Scheduler& watchdogQueue = stallWatchdogQueue(),
                                          std::int64_t listedSize = -1);

// The bookkeeping of one streaming transfer; every field of State is guarded by one mutex,
// and no callback runs while it is held.
class StreamingDownloadDelegate : public std::enable_shared_from_this<StreamingDownloadDelegate> {
public:
    struct State {
        bool attached = false;  // the transfer is running
        int fd = -1;            // the destination, open once a 2xx response arrived
        std::int64_t bytesWritten = 0;
        std::int64_t expectedTotal = -1;
        std::int64_t byteLimit = -1;  // the length the file may reach; -1: none
        std::exception_ptr writeError;
        bool finished = false;
        platform::TimerHandle watchdog;
        std::int64_t bytesAtWindowStart = 0;
        bool stalled = false;
        bool cancelled = false;
    };

    StreamingDownloadDelegate(std::filesystem::path destination, std::int64_t resumeOffset, std::string path,
                              std::int64_t minStallBytes, double stallWindow, ByteProgressHandler onProgress,
                              ResponseHandler onResponse, std::int64_t listedSize = -1);
    ~StreamingDownloadDelegate();
    StreamingDownloadDelegate(const StreamingDownloadDelegate&) = delete;
    StreamingDownloadDelegate& operator=(const StreamingDownloadDelegate&) = delete;

    // Starts the watchdog; throws platform::CancellationError when the caller cancelled first.
    void attach(platform::Scheduler& watchdogQueue);
    // The transfer's stop: requested by a cancel or a stall.
    std::stop_token transferStop() const { return transferStop_.get_token(); }

    void didReceiveResponse(const platform::HttpResponseHead& head);
    void didReceiveData(std::string_view chunk);
    // The result: the head, or the failure by precedence (stall, file error, transport error).
    platform::HttpResponseHead finish(std::exception_ptr transportError,
                                      const std::optional<platform::HttpResponseHead>& head);

    void cancel();
    void checkForStall();

    State snapshot() const;

private:
    void scheduleTick(platform::Scheduler& queue);
    void closeFileLocked();

    const std::filesystem::path destination_;
    const std::int64_t resumeOffset_;
    const std::int64_t listedSize_;
    const std::string path_;
    const std::int64_t minStallBytes_;
    const double stallWindow_;
    const ByteProgressHandler onProgress_;
    const ResponseHandler onResponse_;

    mutable std::mutex mutex_;
    State state_;
    std::stop_source transferStop_;
};

}  // namespace coravox
