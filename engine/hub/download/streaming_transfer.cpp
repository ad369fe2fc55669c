/*
 * Streams one HTTP reply into a partial file, resuming where the reply allows it, and ends with a
 * response head or one exception. streamDownload sets the order: it ties the caller's stop to a
 * delegate, attaches it, feeds it the head and the chunks from the client, and calls finish, which
 * closes the file and picks the failure to report. A timer thread checks the written byte count
 * meanwhile, so the shared state sits behind one mutex.
 */
#include "engine/hub/download/streaming_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "engine/hub/download/model_hub.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/thread_scheduler.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Reads errno, so it must come directly after the failed call; any call in between could replace
// the value.
std::exception_ptr fileError(std::string_view what, const std::filesystem::path& file) {
    return std::make_exception_ptr(std::filesystem::filesystem_error(
        std::string(what), file, std::error_code(errno, std::generic_category())));
}

// The whole text as a signed 64-bit decimal, an optional leading "+" or "-"; `overflowed` is
// set for a number that does not fit.
std::optional<std::int64_t> wholeInteger(std::string_view text, bool* overflowed = nullptr) {
    // from_chars takes a minus but no plus, so the plus is removed by hand. "+5" gives 5, while
    // "+-5" would otherwise pass as -5 and is refused.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The check for unread text comes before the range error: "99999999999999999999" is read to
    // its end and reports an overflow, while the same digits followed by "x" are simply no number.
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range && overflowed) *overflowed = true;
    if (error != std::errc()) return std::nullopt;
    return value;
}

// Digits only, fitting 64 bits.
std::optional<std::int64_t> plainCount(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    return wholeInteger(text);
}

[[noreturn]] void refuseTotal(std::string_view path, std::string_view header, std::string_view value) {
    throw DownloadError::invalidArtifact(std::string(path), "server announced an impossible size (" +
                                                                std::string(header) + ": " + std::string(value) + ")");
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view text) {
    const std::string trimmed = platform::text::trimmingWhitespace(text);
    std::string_view value = trimmed;
    constexpr std::string_view unit = "bytes ";
    if (!value.starts_with(unit)) return std::nullopt;
    value.remove_prefix(unit.size());
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const std::optional<std::int64_t> first = plainCount(value.substr(0, dash));
    const std::optional<std::int64_t> last = plainCount(value.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    const std::string_view total = value.substr(slash + 1);
    if (total != "*") {
        range.total = plainCount(total);
        if (!range.total || *range.total <= *last) return std::nullopt;
    }
    return range;
}

std::int64_t announcedTotal(const platform::HttpHeaders& headers, std::int64_t base, std::string_view path) {
    if (const std::optional<std::string> range = headers.get("Content-Range")) {
        // "bytes 1000-1999/2000" gives 2000: the last non-empty piece after a "/".
        std::string_view text = *range;
        std::string_view last;
        while (!text.empty()) {
            const std::size_t slash = text.find('/');
            const std::string_view piece = text.substr(0, slash);
            if (!piece.empty()) last = piece;
            if (slash == std::string_view::npos) break;
            text.remove_prefix(slash + 1);
        }
        bool overflowed = false;
        const std::optional<std::int64_t> total = wholeInteger(last, &overflowed);
        if (overflowed || (total && *total < 0)) refuseTotal(path, "Content-Range", *range);
        if (total) return *total;
    }
    if (const std::optional<std::string> length = headers.get("Content-Length")) {
        bool overflowed = false;
        const std::optional<std::int64_t> value = wholeInteger(*length, &overflowed);
        if (overflowed || (value && (*value < 0 || *value > std::numeric_limits<std::int64_t>::max() - base))) {
            refuseTotal(path, "Content-Length", *length);
        }
        if (value) return *value + base;
    }
    return -1;
}

platform::Scheduler& stallWatchdogQueue() {
    // One timer thread for every watchdog of the process ("com.coravox.download.stall-watchdog").
    static platform::ThreadScheduler queue;
    return queue;
}

StreamingDownloadDelegate::StreamingDownloadDelegate(std::filesystem::path destination, std::int64_t resumeOffset,
                                                     std::string path, std::int64_t minStallBytes,
                                                     double stallWindow, ByteProgressHandler onProgress,
                                                     ResponseHandler onResponse, std::int64_t listedSize)
    : destination_(std::move(destination)),
      resumeOffset_(resumeOffset),
      listedSize_(listedSize),
      path_(std::move(path)),
      minStallBytes_(minStallBytes),
      stallWindow_(stallWindow),
      onProgress_(std::move(onProgress)),
      onResponse_(std::move(onResponse)) {}

// Covers the paths that do not reach finish, such as attach throwing; after finish the descriptor
// is already -1 and the file is left alone.
StreamingDownloadDelegate::~StreamingDownloadDelegate() {
    std::lock_guard lock(mutex_);
    state_.watchdog.cancel();
    closeFileLocked();
}

void StreamingDownloadDelegate::closeFileLocked() {
    if (state_.fd < 0) return;
    // Gives back whatever the reservation holds past the bytes written.
    const off_t written = ::lseek(state_.fd, 0, SEEK_CUR);
    // The write position is the end of the written bytes, including those of a chunk that failed
    // halfway, which bytesWritten does not count.
    if (written >= 0) static_cast<void>(::ftruncate(state_.fd, written));
    ::close(state_.fd);  // a failure to close changes nothing written
    state_.fd = -1;
}

void StreamingDownloadDelegate::attach(platform::Scheduler& watchdogQueue) {
    {
        std::lock_guard lock(mutex_);
        // A stop that came before this point had no running transfer to end and only left its
        // flag, which takes effect here. Both flags are guarded by the same mutex, so a cancel is
        // either seen here or finds attached set.
        if (state_.cancelled) {
            state_.finished = true;
            throw platform::CancellationError();
        }
        state_.attached = true;
    }
    if (minStallBytes_ > 0 && stallWindow_ > 0) scheduleTick(watchdogQueue);
}

// Arms a single tick, which checks and then arms the next one. The timer holds only a weak
// pointer, so a pending tick does not keep an ended transfer alive; the queue is held by reference
// and must outlive its ticks.
void StreamingDownloadDelegate::scheduleTick(platform::Scheduler& queue) {
    std::weak_ptr<StreamingDownloadDelegate> weak = weak_from_this();
    platform::TimerHandle next =
        queue.schedule(platform::durationFromSeconds(stallWindow_), [weak, &queue] {
            if (const auto self = weak.lock()) {
                self->checkForStall();
                self->scheduleTick(queue);
            }
        });
    // The transfer may have ended while the tick was being armed, after finish cancelled the
    // handle it knew. Such a tick is cancelled here, which also ends the chain once a stall is
    // found.
    std::lock_guard lock(mutex_);
    if (state_.finished || state_.stalled) {
        next.cancel();
        return;
    }
    state_.watchdog = next;
}

void StreamingDownloadDelegate::didReceiveResponse(const platform::HttpResponseHead& head) {
    if (head.status == 0) throw platform::CancellationError();  // not an HTTP reply
    if (onResponse_) onResponse_(head);
    if (head.status < 200 || head.status > 299) return;  // its body is dropped

    // Checked before the file is touched: a reply whose size cannot be true writes nothing.
    std::exception_ptr failure;
    std::int64_t total = -1;
    std::optional<ContentRange> range;
    try {
        if (head.status == 206) range = parseContentRange(head.headers.get("Content-Range").value_or(""));
        // A 206 gives the length of its own part only, so the bytes already on disk are added when
        // the part really follows them: resuming at 1000 with a Content-Length of 1000 makes 2000.
        total = announcedTotal(head.headers, head.status == 206 && range && range->first == resumeOffset_ ? resumeOffset_ : 0,
                               path_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::lock_guard lock(mutex_);
        if (!state_.writeError) state_.writeError = failure;
        std::rethrow_exception(failure);
    }

    // Opened without O_TRUNC because the partial bytes may still be needed; the branches below
    // decide.
    const int fd = ::open(destination_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::int64_t base = 0;
    // Only a range that starts where the partial file ends continues it; a range from 0 is
    // the file anew, and any other would splice foreign bytes in.
    const bool continues = head.status == 206 && range && range->first == resumeOffset_;
    const bool misplaced = head.status == 206 && !continues && !(range && range->first == 0);
    if (fd < 0) {
        failure = fileError("cannot open the partial file", destination_);
    } else if (continues) {
        // The count starts from the caller's offset but writing starts at the file's end, so
        // resumeOffset_ has to be the partial file's exact length.
        base = resumeOffset_;
        if (::lseek(fd, 0, SEEK_END) < 0) failure = fileError("cannot seek in the partial file", destination_);
    } else if (::ftruncate(fd, 0) != 0) {
        failure = fileError("cannot truncate the partial file", destination_);
    } else if (misplaced) {
        // The truncation in the condition above has already run and succeeded, so a foreign range
        // leaves an empty file.
        const std::string sent = head.headers.get("Content-Range").value_or("none");
        failure = std::make_exception_ptr(DownloadError::invalidArtifact(
            path_, "server sent a range that does not continue the partial file at byte " +
                       std::to_string(resumeOffset_) + " (Content-Range: " + sent + ")"));
    }
    std::lock_guard lock(mutex_);
    if (failure) {
        if (fd >= 0) ::close(fd);
        if (!state_.writeError) state_.writeError = failure;
        std::rethrow_exception(failure);
    }
    state_.fd = fd;
    state_.bytesWritten = base;
    state_.expectedTotal = total;
    // The file may not grow past what the reply covers: the range's end, and the listed size.
    state_.byteLimit = range && head.status == 206 ? range->last + 1 : -1;
    // The smaller bound wins: a range ending at byte 1999 allows 2000, and a listed size of 1800
    // lowers that to 1800. A plain 200 is bounded by the listed size alone, or not at all when
    // that is unknown.
    if (listedSize_ > 0 && (state_.byteLimit < 0 || listedSize_ < state_.byteLimit)) state_.byteLimit = listedSize_;
    // Reserving the blocks up front spares the file system its piecemeal allocation; only a
    // total the listing confirms is reserved, so a reply cannot claim more disk than the file
    // takes. The file's size still grows only with what was written.
    if (listedSize_ > 0 && total == listedSize_ && total > base) {
        static_cast<void>(::fallocate(fd, FALLOC_FL_KEEP_SIZE, base, total - base));
    }
}

void StreamingDownloadDelegate::didReceiveData(std::string_view chunk) {
    std::int64_t written = 0;
    std::int64_t expected = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_.writeError) std::rethrow_exception(state_.writeError);
        if (state_.fd < 0) return;  // the body of an error status
        // A body longer than its size is not the file: what fits is written, the rest never is.
        std::string_view fitting = chunk;
        // With a limit of 2000 and 1900 bytes written, a chunk of 150 overruns: 100 bytes are
        // written, then the transfer fails. The room is negative when the resume offset already
        // lies past the limit, hence the max with 0.
        const bool overruns = state_.byteLimit >= 0 &&
                              static_cast<std::int64_t>(chunk.size()) > state_.byteLimit - state_.bytesWritten;
        if (overruns) fitting = chunk.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(
                                                     0, state_.byteLimit - state_.bytesWritten)));
        // Written under the lock so that a tick never counts bytes the file does not hold.
        for (std::string_view rest = fitting; !rest.empty();) {
            const ssize_t n = ::write(state_.fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, and fileError would report a stale one.
                if (n == 0) errno = EIO;
                state_.writeError = fileError("cannot write the partial file", destination_);
                std::rethrow_exception(state_.writeError);
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        state_.bytesWritten += static_cast<std::int64_t>(fitting.size());
        if (overruns) {
            state_.writeError = std::make_exception_ptr(DownloadError::invalidArtifact(
                path_, "server sent more than the " + std::to_string(state_.byteLimit) + " bytes it announced"));
            std::rethrow_exception(state_.writeError);
        }
        // Copied out so that the handler runs unlocked: if it requests the caller's stop, cancel
        // runs on this same thread and takes the mutex again.
        written = state_.bytesWritten;
        expected = state_.expectedTotal;
    }
    if (onProgress_) onProgress_(written, expected);
}

platform::HttpResponseHead StreamingDownloadDelegate::finish(std::exception_ptr transportError,
                                                             const std::optional<platform::HttpResponseHead>& head) {
    std::exception_ptr writeError;
    bool stalled = false;
    {
        std::lock_guard lock(mutex_);
        state_.watchdog.cancel();
        state_.watchdog = {};
        // Set under the same lock as the cancel above: a tick already running finds it and neither
        // reports a stall nor stays armed.
        state_.finished = true;
        state_.attached = false;
        closeFileLocked();
        writeError = state_.writeError;
        stalled = state_.stalled;
    }
    // A stall ends the transfer through a stop request, and a file failure through an exception in
    // a callback, so either can also leave a transport error behind. The causes are therefore
    // tested before the symptom.
    if (stalled) throw DownloadError::stalled(path_, stallWindow_);
    if (writeError) std::rethrow_exception(writeError);
    if (transportError) std::rethrow_exception(transportError);
    if (head) return *head;
    throw DownloadError::invalidResponse();
}

void StreamingDownloadDelegate::cancel() {
    {
        std::lock_guard lock(mutex_);
        state_.cancelled = true;
        if (!state_.attached) return;
    }
    // Outside the lock, since request_stop runs the registered stop callbacks on this thread
    // before it returns.
    transferStop_.request_stop();
}

void StreamingDownloadDelegate::checkForStall() {
    bool cut = false;
    {
        std::lock_guard lock(mutex_);
        if (!state_.finished && !state_.stalled && state_.attached) {
            // With a minimum of 1000, ticks that see 5000 and then 5400 find 400 and cut; exactly
            // 1000 would pass. The count also stands still while no response has come, so a silent
            // server is cut too.
            const std::int64_t progress = state_.bytesWritten - state_.bytesAtWindowStart;
            state_.bytesAtWindowStart = state_.bytesWritten;
            if (progress < minStallBytes_) {
                state_.stalled = true;
                cut = true;
            }
        }
    }
    if (!cut) return;
    ModelHub::logger().warning("Download of " + path_ + " stalled (<" + std::to_string(minStallBytes_) +
                               " bytes in " + std::to_string(static_cast<std::int64_t>(stallWindow_)) +
                               "s); cancelling for retry.");
    transferStop_.request_stop();
}

StreamingDownloadDelegate::State StreamingDownloadDelegate::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

platform::HttpResponseHead streamDownload(const platform::HttpRequest& request,
                                          const std::filesystem::path& destination, std::int64_t resumeOffset,
                                          std::string_view path, std::int64_t minStallBytes, double stallWindow,
                                          const std::optional<platform::HttpClientOptions>& configuration,
                                          ByteProgressHandler onProgress, ResponseHandler onResponse,
                                          std::stop_token stop, platform::Scheduler& watchdogQueue,
                                          std::int64_t listedSize) {
    // Must be owned by a shared_ptr: scheduleTick relies on weak_from_this, and without an owner
    // its ticks would find nothing to check.
    const auto delegate = std::make_shared<StreamingDownloadDelegate>(
        destination, resumeOffset, std::string(path), minStallBytes, stallWindow, std::move(onProgress),
        std::move(onResponse), listedSize);
    platform::HttpClientOptions options = configuration ? *configuration : ModelHub::session().options();
    // Files live on the content host the hub redirects to; the client drops "Authorization"
    // as soon as the chain leaves the hub's origin.
    options.followRedirects = true;
    const platform::HttpClient client(std::move(options));

    // Registered before attach: if the stop was already requested, the callback runs right here
    // and attach then throws before anything is sent. Declared after delegate, it is also removed
    // before the delegate goes.
    std::stop_callback onCancel(stop, [&delegate] { delegate->cancel(); });
    delegate->attach(watchdogQueue);

    std::optional<platform::HttpResponseHead> head;
    std::exception_ptr transportError;
    try {
        head = client.stream(request,
                             {.onResponse = [&](const platform::HttpResponseHead& h) { delegate->didReceiveResponse(h); },
                              .onData = [&](std::string_view chunk) { delegate->didReceiveData(chunk); }},
                             delegate->transferStop());
    } catch (...) {
        // Caught rather than passed on so that finish runs for failures too, closing the file and
        // choosing the error.
        transportError = std::current_exception();
    }
    return delegate->finish(transportError, head);
}

}  // namespace coravox
