/*
 * Fetches one file with a plain GET and gives it to a handler chosen by the caller. The order is
 * fixed: a file already present may end the call at once, then the online check runs, the folder
 * is created and the transfer starts. In data mode the whole body is held in memory and passed to
 * a writer; in file mode it streams into a temporary file beside the destination, which a mover
 * then puts in place. A bad status or a URL that is not HTTP ends in the asset error before either
 * handler runs, so the destination is not touched until the body has been accepted.
 */
#include "engine/hub/download/asset_downloader.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "engine/hub/download/model_hub.h"
#include "platform/files/file_access.h"
#include "platform/net/http_request.h"
#include "platform/net/parsed_url.h"

namespace coravox::AssetDownloader {

namespace {

// The HTTP client reports a reply without a status line as 0; the asset error calls it -1.
constexpr int kNotHTTP = -1;

// 204 is a success too, so an empty body is a valid result that reaches the handler.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

// A URL the HTTP client cannot load (a file URL, say) can give no HTTP response at all.
bool hasNonHTTPScheme(std::string_view url) {
    const auto parsed = platform::ParsedURL::parse(url);
    // A URL that cannot be parsed or has no scheme gives false here and is left for the HTTP
    // client to judge.
    return parsed && parsed->scheme && !parsed->schemeIs("http") && !parsed->schemeIs("https");
}

int reportedStatus(int status) { return status == 0 ? kNotHTTP : status; }

platform::HttpRequest plainGet(std::string_view url) {
    platform::HttpRequest request;
    request.url = std::string(url);
    return request;
}

// The whole body of a plain GET, or invalidResponse for a status outside 2xx.
std::string receiveData(std::string_view url, const std::string& description, const platform::HttpClient& session,
                        std::stop_token stop) {
    if (hasNonHTTPScheme(url)) throw Error::invalidResponse(description, kNotHTTP);
    platform::HttpResponse response = session.send(plainGet(url), std::move(stop));
    if (!isSuccess(response.status)) throw Error::invalidResponse(description, reportedStatus(response.status));
    // The body is a member of a local, which a return statement would copy without the explicit
    // move.
    return std::move(response.body);
}

// A file beside the destination that the body streams into; removed unless released.
class TemporaryDownload {
public:
    explicit TemporaryDownload(const std::filesystem::path& destination) {
        // Sharing the destination's folder lets the final rename stay within one directory. For
        // "lexicon.txt" the pattern is ".lexicon.txt.download-XXXXXX".
        std::string pattern = (destination.parent_path() / ("." + destination.filename().string() + ".download-XXXXXX"))
                                  .string();
        // mkostemp overwrites the six X characters in the buffer with the name it chose, so the
        // path can be read from the pattern only afterwards. O_CLOEXEC keeps the descriptor out of
        // programs started by exec meanwhile.
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot create a temporary file for " +
                                                                        destination.string());
        }
        path_ = pattern;
    }
    ~TemporaryDownload() {
        closeFile();
        if (!path_.empty()) platform::removeFile(path_);
    }
    // A copy would own the same descriptor and path, so both objects would close the one and
    // remove the other.
    TemporaryDownload(const TemporaryDownload&) = delete;
    TemporaryDownload& operator=(const TemporaryDownload&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(std::string_view bytes) {
        // One write may take only part of the bytes, so the loop goes on with the rest; a call
        // interrupted by a signal is repeated.
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "cannot write " + path_.string());
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Call this once, after the last write. The descriptor is given up before the close, so the
    // destructor does not close it again when the close fails. The result is checked because some
    // write errors show up only at this point.
    void finishWriting() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + path_.string());
        }
    }
    // The mover has taken the file; whatever it left behind is still removed.
    void removeLeftover() {
        if (!path_.empty()) platform::removeFile(path_);
        // With the path cleared, the destructor has nothing more to remove.
        path_.clear();
    }

private:
    void closeFile() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    int fd_ = -1;
    std::filesystem::path path_;
};

void receiveFile(const Descriptor& descriptor, const FileMover& mover, const platform::HttpClient& session,
                 std::stop_token stop) {
    // Refused before the temporary file exists, so nothing needs cleaning up.
    if (hasNonHTTPScheme(descriptor.remoteURL)) throw Error::invalidResponse(descriptor.description, kNotHTTP);
    TemporaryDownload temporary(descriptor.destinationURL);
    // Starts as false, so no byte is written until a head with a 2xx status has been seen. Both
    // handlers capture locals by reference and are valid only while this function runs.
    bool keepBody = false;
    platform::HttpBodyHandler handler;
    handler.onResponse = [&](const platform::HttpResponseHead& head) { keepBody = isSuccess(head.status); };
    // An error page is dropped as it comes: nothing but an accepted body reaches the disk.
    handler.onData = [&](std::string_view chunk) {
        if (keepBody) temporary.write(chunk);
    };
    // If the transfer throws, the destructor of the temporary file closes and removes what has
    // arrived so far.
    const platform::HttpResponseHead head = session.stream(plainGet(descriptor.remoteURL), handler, std::move(stop));
    if (!isSuccess(head.status)) throw Error::invalidResponse(descriptor.description, reportedStatus(head.status));
    // The file is closed before the mover sees it, so a write error reported by the close stops
    // the call while the earlier destination is still in place.
    temporary.finishWriting();
    try {
        mover(temporary.path(), descriptor.destinationURL);
    } catch (...) {
        // The mover's own exception goes on to the caller unchanged once the temporary file is
        // gone.
        temporary.removeLeftover();
        throw;
    }
    // After a rename nothing is left at this path, but a mover that copies leaves its source
    // behind.
    temporary.removeLeftover();
}

}  // namespace

const DataWriter defaultDataWriter = [](const std::string& body, const std::filesystem::path& destination) {
    platform::writeFileAtomically(destination, body);
};

const FileMover defaultFileMover = [](const std::filesystem::path& temporary, const std::filesystem::path& destination) {
    // symlink_status looks at the link and not at its target, so a dangling link is found as well,
    // and it is the link that gets removed.
    if (std::filesystem::exists(std::filesystem::symlink_status(destination))) std::filesystem::remove(destination);
    std::filesystem::rename(temporary, destination);
};

// The base class is initialised first, so the message is built from the description before that
// string is moved into the member.
Error::Error(std::string description, int statusCode)
    : std::runtime_error("Unexpected response (status " + std::to_string(statusCode) + ") while downloading " +
                         description),
      description_(std::move(description)),
      statusCode_(statusCode) {}

Error Error::invalidResponse(std::string description, int statusCode) {
    return Error(std::move(description), statusCode);
}

std::filesystem::path ensure(const Descriptor& descriptor, const platform::HttpClient& session, const AppLogger& logger,
                             std::stop_token stop) {
    // An asset already on disk needs no network, so it stays usable offline.
    if (descriptor.skipIfExists && platform::fileExists(descriptor.destinationURL)) return descriptor.destinationURL;
    // Throws in offline mode. Standing before the folder creation and the log line, it ensures
    // that a refused call leaves neither behind.
    ModelHub::ensureOnline("ensure", descriptor.description);

    // A destination that is a bare file name has no parent folder to create.
    if (const auto folder = descriptor.destinationURL.parent_path(); !folder.empty()) {
        std::filesystem::create_directories(folder);
    }
    logger.info("Downloading " + descriptor.description + "\u2026");

    if (const auto* writer = std::get_if<DataWriter>(&descriptor.transferMode.handler)) {
        const std::string body = receiveData(descriptor.remoteURL, descriptor.description, session, std::move(stop));
        (*writer)(body, descriptor.destinationURL);
    } else {
        receiveFile(descriptor, std::get<FileMover>(descriptor.transferMode.handler), session, std::move(stop));
    }

    // Reached only after the writer or mover has returned, so a failed call logs "Downloading" but
    // not "Cached".
    logger.info("Cached " + descriptor.description + " at " + descriptor.destinationURL.string());
    return descriptor.destinationURL;
}

std::string fetchData(std::string_view url, std::string_view description, const platform::HttpClient& session,
                      const AppLogger& logger, std::stop_token stop) {
    const std::string label(description);
    // The label is part of the operation name in the offline error, for example "fetchData(voice
    // pack)".
    ModelHub::ensureOnline("fetchData", label);
    logger.debug("Fetching " + label + " from " + std::string(url));
    return receiveData(url, label, session, std::move(stop));
}

}  // namespace coravox::AssetDownloader
