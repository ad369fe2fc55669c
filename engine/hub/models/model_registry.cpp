#include "engine/hub/models/model_registry.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/net/parsed_url.h"

namespace coravox::ModelRegistry {

namespace {

struct Settings {
    std::mutex mutex;
    std::optional<std::string> baseURL;
    Overrides repoOverrides;
    Overrides revisionOverrides;
};

Settings& settings() {
    static Settings instance;
    return instance;
}

// The value of the longest key that is the id or a leading part of it ending before a "/",
// with the length of that key.
std::optional<std::pair<std::string, std::size_t>> matchOverride(const Overrides& overrides,
                                                                 std::string_view id) {
    std::vector<const Overrides::value_type*> keys;
    keys.reserve(overrides.size());
    for (const auto& entry : overrides) keys.push_back(&entry);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    for (const auto* entry : keys) {
        const std::string& key = entry->first;
        if (id == key || (id.size() > key.size() && id.starts_with(key) && id[key.size()] == '/')) {
            return std::pair{entry->second, key.size()};
        }
    }
    return std::nullopt;
}

std::string checkedURL(std::string text) {
    if (!platform::ParsedURL::parse(text)) throw Error::invalidURL(std::move(text));
    return text;
}

std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text += piece;
    return text;
}

}  // namespace

Error::Error(Kind kind, std::string url)
    : kind_(kind), url_(std::move(url)), description_("Invalid URL construction: " + url_) {}

Error Error::invalidURL(std::string url) { return Error(Kind::invalidURL, std::move(url)); }

std::string baseURL(const Environment& environment) {
    {
        std::lock_guard lock(settings().mutex);
        if (settings().baseURL) return *settings().baseURL;
    }
    for (const char* name : {"REGISTRY_URL", "MODEL_REGISTRY_URL"}) {
        if (std::optional<std::string> value = environment(name)) return *value;
    }
    return std::string(publicHubURL);
}

void setBaseURL(std::optional<std::string> url) {
    std::lock_guard lock(settings().mutex);
    settings().baseURL = std::move(url);
}

Overrides repoOverrides() {
    std::lock_guard lock(settings().mutex);
    return settings().repoOverrides;
}

void setRepoOverrides(Overrides overrides) {
    std::lock_guard lock(settings().mutex);
    settings().repoOverrides = std::move(overrides);
}

Overrides revisionOverrides() {
    std::lock_guard lock(settings().mutex);
    return settings().revisionOverrides;
}

void setRevisionOverrides(Overrides overrides) {
    std::lock_guard lock(settings().mutex);
    settings().revisionOverrides = std::move(overrides);
}

std::string applyRepoOverrides(std::string_view repoId) {
    const auto match = matchOverride(repoOverrides(), repoId);
    if (!match) return std::string(repoId);
    return match->first + std::string(repoId.substr(match->second));
}

std::string applyRevisionOverrides(std::string_view repoId, std::string_view revision) {
    const auto match = matchOverride(revisionOverrides(), repoId);
    return match ? match->first : std::string(revision);
}

std::string apiModels(std::string_view repoId, std::string_view path, const Environment& environment) {
    return checkedURL(joined({baseURL(environment), "/api/models/", applyRepoOverrides(repoId), "/", path}));
}

std::string apiDatasets(std::string_view datasetId, std::string_view path, const Environment& environment) {
    return checkedURL(joined({baseURL(environment), "/api/datasets/", datasetId, "/", path}));
}

std::string resolveModel(std::string_view repoId, std::string_view path, std::string_view revision,
                         const Environment& environment) {
    return checkedURL(
        joined({baseURL(environment), "/", applyRepoOverrides(repoId), "/resolve/", revision, "/", path}));
}

std::string resolveDataset(std::string_view datasetId, std::string_view path, std::string_view revision,
                           const Environment& environment) {
    return checkedURL(joined({resolveDatasetBase(datasetId, revision, environment), "/", path}));
}

std::string resolveDatasetBase(std::string_view datasetId, std::string_view revision,
                               const Environment& environment) {
    return joined({baseURL(environment), "/datasets/", datasetId, "/resolve/", revision});
}

std::string redactedProxyURL(std::string_view value) {
    const std::size_t schemeEnd = value.find("://");
    const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    // The last "@" anywhere after the scheme: a password may hold "/" or "?" unescaped, and
    // masking part of a proxy's path costs nothing.
    const std::size_t at = value.rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(value);
    return std::string(value.substr(0, start)) + "***" + std::string(value.substr(at));
}

std::optional<std::string> parseProxy(std::string_view value, std::string_view label) {
    const std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(value);
    if (!url || !url->host || url->host->empty() || !url->port || url->port->empty()) {
        logger().warning("Invalid " + std::string(label) + " proxy URL: " + redactedProxyURL(value));
        return std::nullopt;
    }
    const std::string port = std::to_string(*url->portNumber());
    logger().info("Configured " + std::string(label) + " proxy: " + *url->host + ":" + port);
    return *url->host + ":" + port;
}

platform::HttpClient configuredSession(const Environment& environment) {
    platform::HttpClientOptions::SchemeProxies proxies;
    if (const std::optional<std::string> value = environment("https_proxy")) {
        proxies.https = parseProxy(*value, "HTTPS");
    }
    if (const std::optional<std::string> value = environment("http_proxy")) {
        proxies.http = parseProxy(*value, "HTTP");
    }
    platform::HttpClientOptions options;
    if (proxies.https || proxies.http) options.proxiesByScheme = proxies;
    return platform::HttpClient(options);
}

const AppLogger& logger() {
    static const AppLogger instance("ModelRegistry");
    return instance;
}

}  // namespace coravox::ModelRegistry
