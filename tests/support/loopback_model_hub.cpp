/*
 * Imitates a model hub with two loopback HTTP servers: the hub lists repository trees in pages and
 * resolves files, and a content host serves the files that the hub redirects to it. Both servers'
 * handlers lead into one shared State, which holds the files by repository and revision, the
 * paging settings and a queue of one-time faults. A request target is split and decoded, routed to
 * a repository, revision and path, checked against the queued faults, and then answered. State's
 * helpers take no lock themselves: onHub() and onContent() hold the mutex for the whole request,
 * as the setters do while they change the state.
 */
#include "tests/support/loopback_model_hub.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/support/compiled_bundle.h"

namespace testsupport {

namespace {

constexpr std::string_view kTreePrefix = "/api/models/";
constexpr std::string_view kContentPrefix = "/files";

// Turns "a%2Fb" into "a/b". A "%" without two hexadecimal digits after it is kept as it is, and
// "+" is not turned into a space.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out.push_back(static_cast<char>(value));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct Target {
    std::string path;  // decoded
    std::map<std::string, std::string> query;
};

// Splits before decoding, so an encoded separator stays part of its name or value:
// "/a%3Fb?recursive=true&cursor=2" gives the path "/a?b" and two query entries. A key without "="
// gets an empty value, and the last of several equal keys wins.
Target splitTarget(std::string_view target) {
    Target out;
    const std::size_t question = target.find('?');
    out.path = percentDecoded(target.substr(0, question));
    if (question == std::string_view::npos) return out;
    std::string_view rest = target.substr(question + 1);
    while (!rest.empty()) {
        const std::string_view pair = rest.substr(0, rest.find('&'));
        const std::size_t equals = pair.find('=');
        out.query[percentDecoded(pair.substr(0, equals))] =
            equals == std::string_view::npos ? "" : percentDecoded(pair.substr(equals + 1));
        // The last pair has no "&" after it, so the count is capped at what is left.
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    }
    return out;
}

// "<repo>/<marker>/<revision>[/<rest>]" split at the marker; repository ids hold one "/".
struct Route {
    std::string repo;
    std::string revision;
    std::string rest;
};

// With the marker "/resolve/", "org/model/resolve/main/a/b.bin" gives the repository "org/model",
// the revision "main" and the rest "a/b.bin". The first marker in the path counts, and the
// revision ends at the next slash, so a revision that contains a slash cannot be addressed.
std::optional<Route> route(std::string_view path, std::string_view marker) {
    const std::size_t at = path.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    Route out;
    out.repo = std::string(path.substr(0, at));
    std::string_view after = path.substr(at + marker.size());
    const std::size_t slash = after.find('/');
    out.revision = std::string(after.substr(0, slash));
    if (slash != std::string_view::npos) out.rest = std::string(after.substr(slash + 1));
    return out;
}

// Understands only the open-ended form a resumed download sends: "bytes=100-" gives 100. For
// "bytes=0-99" or a list of ranges it returns nothing, and serve() then answers with the whole
// file.
std::optional<std::int64_t> rangeStart(const std::optional<std::string>& header) {
    if (!header || !header->starts_with("bytes=") || !header->ends_with("-")) return std::nullopt;
    std::int64_t start = 0;
    const char* first = header->data() + 6;
    const char* last = header->data() + header->size() - 1;
    if (std::from_chars(first, last, start).ptr != last || start < 0) return std::nullopt;
    return start;
}

}  // namespace

struct LoopbackModelHub::State {
    // A fault with a reply replaces the whole answer; one without a reply cuts the body of a
    // served file after interruptAfter bytes.
    struct Fault {
        std::string pathSuffix;
        std::optional<HttpReply> reply;
        std::size_t interruptAfter = 0;
    };

    mutable std::mutex mutex;
    // Keyed by repository and revision. The files keep the order in which they were added, which
    // is also the order of a listing.
    std::map<std::pair<std::string, std::string>, std::vector<HubFile>> repos;
    std::size_t pageSize = 1000;
    // When set, it is sent as the next link on every page, the last one included, in place of the
    // computed link.
    std::optional<std::string> nextLink;
    std::deque<Fault> faults;
    std::string hubBase;
    std::string contentBase;

    // The first queued fault for the path of the wanted kind, taken out of the queue.
    std::optional<Fault> takeFault(const std::string& path, bool wantReply) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            // Faults that do not match stay queued, so several can wait for different files, and
            // those for one file are used up in the order they were queued.
            if (path.ends_with(it->pathSuffix) && it->reply.has_value() == wantReply) {
                Fault fault = std::move(*it);
                faults.erase(it);
                return fault;
            }
        }
        return std::nullopt;
    }

    // The pointer leads into repos, so it may be used only while the mutex is held.
    const HubFile* find(const Route& where) const {
        const auto repo = repos.find({where.repo, where.revision});
        if (repo == repos.end()) return nullptr;
        for (const HubFile& file : repo->second) {
            if (file.path == where.rest) return &file;
        }
        return nullptr;
    }

    // Builds the complete listing for every request and then cuts one page out of it. For the file
    // "a/b/c.bin" at the root, a plain listing names only the folder "a"; a recursive one names
    // "a", "a/b" and then the file.
    HttpReply tree(const Route& where, const Target& target) const {
        const auto repo = repos.find({where.repo, where.revision});
        if (repo == repos.end()) return HttpReply::withStatus(404, R"({"error":"Repository not found"})");
        // The trailing slash keeps a listing of "unet" from also taking in "unet2/x.bin".
        const std::string prefix = where.rest.empty() ? "" : where.rest + "/";
        const auto recursiveQuery = target.query.find("recursive");
        const bool recursive = recursiveQuery != target.query.end() && recursiveQuery->second == "true";
        nlohmann::json entries = nlohmann::json::array();
        std::set<std::string> directories;
        for (const HubFile& file : repo->second) {
            if (!file.path.starts_with(prefix)) continue;
            const std::string rest = file.path.substr(prefix.size());
            // A recursive listing names every folder on the way down, then the file itself.
            bool deeper = false;
            for (std::size_t slash = rest.find('/'); slash != std::string::npos && !deeper;
                 slash = rest.find('/', slash + 1)) {
                const std::string directory = prefix + rest.substr(0, slash);
                // Files that share a folder would otherwise list it once each. The folder takes
                // its oid from the first file found in it.
                if (directories.insert(directory).second) {
                    entries.push_back({{"type", "directory"}, {"oid", file.blobOid}, {"size", 0}, {"path", directory}});
                }
                // Ends the walk after the first folder unless the listing is recursive, and makes
                // the file itself be skipped below.
                deeper = !recursive;
            }
            if (deeper) continue;
            nlohmann::json entry = {{"type", "file"},
                                    {"oid", file.blobOid},
                                    {"size", file.content.size()},
                                    {"path", file.path}};
            if (file.lfsOid) {
                entry["lfs"] = {{"oid", *file.lfsOid}, {"size", file.content.size()}, {"pointerSize", 134}};
            }
            entries.push_back(std::move(entry));
        }
        // Folders exist only through the files in them, so an empty result below the root means
        // that there is no such folder.
        if (entries.empty() && !where.rest.empty()) return HttpReply::withStatus(404, R"({"error":"Entry not found"})");

        std::size_t start = 0;
        // The cursor is an index into the full listing. With 5 entries and a page size of 2, the
        // pages start at 0, 2 and 4, and the last has no next link. An unreadable cursor starts at
        // 0; one past the end gives an empty page.
        if (const auto cursor = target.query.find("cursor"); cursor != target.query.end()) {
            std::from_chars(cursor->second.data(), cursor->second.data() + cursor->second.size(), start);
        }
        start = std::min(start, entries.size());
        const std::size_t end = std::min(entries.size(), start + pageSize);
        // Created as an array so that an empty page is sent as "[]" and not as "null".
        nlohmann::json page(nlohmann::json::value_t::array);
        for (std::size_t i = start; i < end; ++i) page.push_back(entries[i]);
        HttpReply reply = HttpReply::ok(page.dump(), "application/json");
        std::optional<std::string> next = nextLink;
        if (!next && end < entries.size()) {
            next = hubBase + std::string(kTreePrefix) + where.repo + "/tree/" + where.revision +
                   (where.rest.empty() ? "" : "/" + where.rest) + (recursive ? "?recursive=true&cursor=" : "?cursor=") +
                   std::to_string(end);
        }
        if (next) reply.headers.set("Link", "<" + *next + ">; rel=\"next\"");
        return reply;
    }

    // Answers 200 with the whole file, 206 with the rest from the requested start, or 416. The
    // validators are set first, so all three carry them.
    static HttpReply serve(const HubFile& file, const RecordedHttpRequest& request) {
        HttpReply reply;
        reply.headers.set("Content-Type", file.contentType);
        reply.headers.set("Accept-Ranges", "bytes");
        if (file.etag) reply.headers.set("ETag", *file.etag);
        if (file.lastModified) reply.headers.set("Last-Modified", *file.lastModified);
        reply.chunkSize = file.trickleChunk;
        reply.chunkDelay = file.trickleDelay;
        reply.body = file.content;

        const std::optional<std::int64_t> start = rangeStart(request.headers.get("Range"));
        const std::optional<std::string> ifRange = request.headers.get("If-Range");
        // A validator that is not the current one means the file changed: the whole file, 200.
        const bool stale = ifRange && ifRange != file.etag && ifRange != file.lastModified;
        if (!start || stale) return reply;
        const auto size = static_cast<std::int64_t>(file.content.size());
        if (*start >= size) {
            reply.status = 416;
            reply.body.clear();
            reply.headers.set("Content-Range", "bytes */" + std::to_string(size));
            return reply;
        }
        reply.status = 206;
        reply.body = file.content.substr(static_cast<std::size_t>(*start));
        // The last position is inclusive: resuming a 10-byte file at 4 sends 6 bytes as "bytes
        // 4-9/10".
        reply.headers.set("Content-Range",
                          "bytes " + std::to_string(*start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
        return reply;
    }

    // Serves the file, cut short when an interruption is queued for it.
    HttpReply serveFile(const HubFile& file, const std::string& path, const RecordedHttpRequest& request) {
        HttpReply reply = serve(file, request);
        // The cut counts bytes of this response, not of the file. Resuming a 10-byte file at 4
        // with a cut after 2 declares 6 bytes, sends the bytes at 4 and 5, and closes, so the
        // client can tell that the body is incomplete.
        if (const std::optional<Fault> cut = takeFault(path, false)) {
            reply.headers.set("Content-Length", std::to_string(reply.body.size()));
            reply.closeAfter = cut->interruptAfter;
        }
        return reply;
    }

    HttpReply onHub(const RecordedHttpRequest& request) {
        const Target target = splitTarget(request.target);
        std::lock_guard lock(mutex);
        if (target.path.starts_with(kTreePrefix)) {
            if (std::optional<Fault> fault = takeFault(target.path, true)) return *fault->reply;
            if (const auto where = route(std::string_view(target.path).substr(kTreePrefix.size()), "/tree/")) {
                return tree(*where, target);
            }
            return HttpReply::withStatus(404);
        }
        const auto where = route(std::string_view(target.path).substr(1), "/resolve/");
        if (!where) return HttpReply::withStatus(404);
        // Comes before the lookup, so a fault can also be queued for a path that has no file.
        if (std::optional<Fault> fault = takeFault(target.path, true)) return *fault->reply;
        const HubFile* file = find(*where);
        if (!file) return HttpReply::withStatus(404, "Entry not found");
        // A redirect leaves a queued interruption in place; it takes effect when the content host
        // serves the file, whose path there ends the same way.
        if (file->onContentHost) {
            // Passes on the target as it was received, still encoded and with its query, so that
            // the content host decodes it just once.
            return HttpReply::redirect(302, contentBase + std::string(kContentPrefix) + request.target);
        }
        return serveFile(*file, target.path, request);
    }

    HttpReply onContent(const RecordedHttpRequest& request) {
        const Target target = splitTarget(request.target);
        std::lock_guard lock(mutex);
        if (!target.path.starts_with(kContentPrefix)) return HttpReply::withStatus(404);
        // Without the prefix and its slash, the path has the form that the hub itself routes.
        const auto where = route(std::string_view(target.path).substr(kContentPrefix.size() + 1), "/resolve/");
        const HubFile* file = where ? find(*where) : nullptr;
        if (!file) return HttpReply::withStatus(404);
        return serveFile(*file, target.path, request);
    }
};

// The base addresses are stored before the handlers are installed and do not change afterwards, so
// they are read without the lock. Each handler shares ownership of the state.
LoopbackModelHub::LoopbackModelHub() : state_(std::make_shared<State>()) {
    state_->hubBase = hub_.url("");
    state_->contentBase = content_.url("");
    hub_.setHandler([state = state_](const RecordedHttpRequest& request) { return state->onHub(request); });
    content_.setHandler([state = state_](const RecordedHttpRequest& request) { return state->onContent(request); });
}

LoopbackModelHub::~LoopbackModelHub() = default;

std::string LoopbackModelHub::baseURL() const { return state_->hubBase; }
std::string LoopbackModelHub::contentHostURL() const { return state_->contentBase; }
std::uint16_t LoopbackModelHub::contentHostPort() const { return content_.port(); }

void LoopbackModelHub::addFile(std::string_view repo, std::string_view revision, HubFile file) {
    std::lock_guard lock(state_->mutex);
    state_->repos[{std::string(repo), std::string(revision)}].push_back(std::move(file));
}

// Locks once for each file through addFile(), so a listing requested meanwhile may show only part
// of the bundle.
void LoopbackModelHub::addBundle(std::string_view repo, std::string_view revision, std::string_view bundle,
                                 std::string data, bool onContentHost) {
    const std::string prefix = std::string(bundle) + "/";
    for (auto& [part, content] : compiledBundleFiles(bundle, std::move(data))) {
        HubFile file = HubFile::of(prefix + part, std::move(content));
        file.onContentHost = onContentHost;
        addFile(repo, revision, std::move(file));
    }
}

// Replaces the whole entry, including its validators and its host, but keeps its place in the
// listing. A path that was not added before throws.
void LoopbackModelHub::changeFile(std::string_view repo, std::string_view revision, HubFile file) {
    std::lock_guard lock(state_->mutex);
    for (HubFile& existing : state_->repos[{std::string(repo), std::string(revision)}]) {
        if (existing.path == file.path) {
            existing = std::move(file);
            return;
        }
    }
    throw std::invalid_argument("no such hub file: " + file.path);
}

void LoopbackModelHub::setPageSize(std::size_t entries) {
    std::lock_guard lock(state_->mutex);
    // At least one entry a page, or the next link would point back to the same cursor for ever.
    state_->pageSize = std::max<std::size_t>(1, entries);
}

void LoopbackModelHub::setNextLink(std::optional<std::string> target) {
    std::lock_guard lock(state_->mutex);
    state_->nextLink = std::move(target);
}

// Applies to one request on the hub, a listing or a file; the content host does not look for
// faults of this kind.
void LoopbackModelHub::failNext(std::string_view pathSuffix, HttpReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->faults.push_back({std::string(pathSuffix), std::move(reply), 0});
}

void LoopbackModelHub::interruptNext(std::string_view pathSuffix, std::size_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->faults.push_back({std::string(pathSuffix), std::nullopt, bytes});
}

HttpReply LoopbackModelHub::rateLimited(int status, std::optional<std::string> retryAfter) {
    HttpReply reply = HttpReply::withStatus(status, "Too many requests");
    if (retryAfter) reply.headers.set("Retry-After", *retryAfter);
    return reply;
}

HttpReply LoopbackModelHub::htmlPage(int status) {
    HttpReply reply = HttpReply::withStatus(status, "<!DOCTYPE html>\n<html><body><h1>Sign in to the network</h1></body></html>");
    reply.headers.set("Content-Type", "text/html; charset=utf-8");
    return reply;
}

std::vector<RecordedHttpRequest> LoopbackModelHub::hubRequests() const { return hub_.requests(); }

std::vector<RecordedHttpRequest> LoopbackModelHub::contentRequests() const { return content_.requests(); }

// Lists the hub's requests first and then the content host's, so the order between the two is not
// that of arrival. A redirected download appears twice, once for each host.
std::vector<RecordedHttpRequest> LoopbackModelHub::fileRequests() const {
    std::vector<RecordedHttpRequest> out;
    for (const RecordedHttpRequest& request : hub_.requests()) {
        // The second test leaves out listings, whose target may contain "/resolve/" as a folder
        // name.
        if (request.target.find("/resolve/") != std::string::npos && !request.target.starts_with(kTreePrefix)) {
            out.push_back(request);
        }
    }
    for (const RecordedHttpRequest& request : content_.requests()) out.push_back(request);
    return out;
}

}  // namespace testsupport
