/*
 * Lists a repository's files by walking the hub's tree listing, one request per page and one
 * recursive call per accepted directory. listTree takes its page source as a callback and judges
 * the responses itself; fetchPage performs a real request and rejects only one without a status. A
 * malformed or rate-limited response throws and discards the listing, whereas a doubtful
 * pagination link merely ends that directory's paging and keeps what was gathered.
 */
#include "engine/hub/models/hf_tree_lister.h"

#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/text/json_number.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "platform/net/parsed_url.h"

namespace coravox::HFTreeLister {

namespace {

using nlohmann::json;

// Turns "%2F" into "/" (2 * 16 + 15 = 47). A "%" without two hexadecimal digits after it is copied
// as it stands, and "+" is left alone.
std::string percentDecoded(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// -1 stands for an unknown size, so an entry with a missing or unusable size is still listed.
std::int64_t entrySize(const json& entry) {
    const auto size = entry.find("size");
    if (size == entry.end() || !size->is_number()) return -1;
    try {
        return requiredInteger(entry, "size");
    } catch (const json::exception&) {
        return -1;  // fractional or out of range
    }
}

std::optional<RemoteFile::ContentID> contentID(const json& entry) {
    if (const auto lfs = entry.find("lfs"); lfs != entry.end()) {
        if (lfs->is_object()) {
            if (const auto oid = lfs->find("oid"); oid != lfs->end() && oid->is_string()) {
                return RemoteFile::ContentID::lfsSHA256(oid->get<std::string>());
            }
        }
        // An "lfs" member without a usable oid gives no identifier at all. Falling back to the
        // entry's own oid would be wrong, as for large-file storage that one names the small
        // pointer file, not the content.
        return std::nullopt;
    }
    if (const auto oid = entry.find("oid"); oid != entry.end() && oid->is_string()) {
        return RemoteFile::ContentID::gitBlobSHA1(oid->get<std::string>());
    }
    return std::nullopt;
}

std::optional<std::string> stringMember(const json& entry, const char* key) {
    const auto value = entry.find(key);
    if (value == entry.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A page that names the listed directory or one of its ancestors as a subdirectory would
// make the walk endless; only directories below the listed one are entered.
bool liesBelow(std::string_view directory, std::string_view listed) {
    // Below the root, any non-empty path qualifies.
    if (listed.empty()) return !directory.empty();
    // For "models", "models/a" passes, while "models", "models/" and "models2/a" do not. The
    // length test comes first and keeps the index in range.
    return directory.size() > listed.size() + 1 && directory.starts_with(listed) && directory[listed.size()] == '/';
}

}  // namespace

const AppLogger& logger() {
    static const AppLogger instance("HFTreeLister");
    return instance;
}

// Results follow the hub's order, with a directory's files inserted where the directory was named.
std::vector<RemoteFile> listTree(std::string_view repoId, std::string_view revision, std::string_view path,
                                 const Include& include, const Fetch& fetch) {
    std::string treePath = "tree/" + std::string(revision);
    if (!path.empty()) treePath += "/" + std::string(path);
    const std::string firstPage = ModelRegistry::apiModels(repoId, treePath);
    const std::string where = path.empty() ? "repo root" : std::string(path);
    const std::optional<platform::ParsedURL> hub = platform::ParsedURL::parse(ModelRegistry::baseURL());

    std::vector<RemoteFile> results;
    // Belongs to this call alone, so repeats are detected per directory.
    std::set<std::string> requested;
    std::optional<std::string> next = firstPage;
    while (next) {
        const std::string url = std::move(*next);
        // Moving from the string leaves the optional engaged, so it is cleared explicitly.
        next.reset();
        if (requested.contains(url)) {
            logger().warning("Pagination cursor for " + where + " repeats " + url + "; stopping after " +
                             std::to_string(requested.size()) + " page(s).");
            break;
        }
        requested.insert(url);

        const platform::HttpResponse response = fetch(url);
        // Checked before the body is looked at, so callers get the rate-limit error rather than a
        // parsing one.
        if (response.status == 429 || response.status == 503) {
            const std::string subject = path.empty() ? "listing files" : "listing files in " + std::string(path);
            throw DownloadError::rateLimited(response.status, "Rate limited while " + subject + " (HTTP " +
                                                                  std::to_string(response.status) + ")");
        }
        ModelHub::ensureNotHTML(response.body, path);
        const json page = json::parse(response.body);
        // An error sent as a JSON object ends here too, since a listing is an array.
        if (!page.is_array()) throw DownloadError::invalidResponse();
        // The whole page is checked before any entry is used, so a malformed page triggers no
        // requests for subdirectories.
        for (const json& entry : page) {
            if (!entry.is_object()) throw DownloadError::invalidResponse();
        }

        for (const json& entry : page) {
            const std::optional<std::string> entryPath = stringMember(entry, "path");
            const std::optional<std::string> type = stringMember(entry, "type");
            if (!entryPath || !type) continue;
            if (*type == "directory") {
                // A refused directory is never requested, which prunes everything beneath it.
                if (liesBelow(*entryPath, path) && include(*entryPath, true)) {
                    std::vector<RemoteFile> inner = listTree(repoId, revision, *entryPath, include, fetch);
                    results.insert(results.end(), std::make_move_iterator(inner.begin()),
                                   std::make_move_iterator(inner.end()));
                }
            } else if (*type == "file") {
                // Entries of any other type are dropped without an error.
                if (include(*entryPath, false)) results.push_back({*entryPath, entrySize(entry), contentID(entry)});
            }
        }

        const std::optional<std::string> link = ModelHub::nextPageURL(response.headers);
        if (!link) break;
        // The next page gets the hub token, so it must be the hub's own.
        const std::optional<platform::ParsedURL> base = platform::ParsedURL::parse(url);
        // Links may be relative, so they are resolved against the page that carried them.
        const std::optional<platform::ParsedURL> target = base ? base->resolve(*link) : std::nullopt;
        // A hub address that does not parse also stops here, since the origin cannot be compared.
        if (!target || !hub || !target->sameOrigin(*hub)) {
            logger().warning("Pagination link for " + where + " leaves the hub; stopping after " +
                             std::to_string(requested.size()) + " page(s).");
            break;
        }
        next = target->text;
    }
    return results;
}

platform::HttpResponse fetchPage(const std::string& url, const platform::HttpClient& session, std::stop_token stop,
                                 const Environment& environment) {
    if (ModelHub::offlineMode()) {
        const std::optional<platform::ParsedURL> parsed = platform::ParsedURL::parse(url);
        // Passes the readable path, or the entire URL when it does not parse.
        ModelHub::ensureOnline("listTree", percentDecoded(parsed ? parsed->path : url));
    }
    platform::HttpResponse response = session.send(ModelHub::authorizedRequest(url, 1800.0, environment), std::move(stop));
    // Other statuses, errors included, go back to the caller to judge.
    if (response.status == 0) throw DownloadError::invalidResponse();
    return response;
}

}  // namespace coravox::HFTreeLister
