#pragma once

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "platform/net/http_client.h"

// Where the engine's models come from: the hub's base URL, the repository and revision
// overrides, and the builders of every hub URL. Process-wide settings; a host sets them
// before its first hub request.
namespace coravox::ModelRegistry {

// The public model hub, used when neither a stored value nor the environment names one.
inline constexpr std::string_view publicHubURL = "https://huggingface.co";

class Error : public std::exception {
public:
    enum class Kind { invalidURL };

    static Error invalidURL(std::string url);

    Kind kind() const { return kind_; }
    const std::string& url() const { return url_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Error(Kind kind, std::string url);

    Kind kind_;
    std::string url_;
    std::string description_;
};

// The stored value, else "REGISTRY_URL", else "MODEL_REGISTRY_URL" (present counts, even
// empty), else the public hub; read anew every time and used as it stands.
std::string baseURL(const Environment& environment = processEnvironment());
// None forgets the stored value.
void setBaseURL(std::optional<std::string> url);

// Keys are repository ids or leading parts of them that end before a "/" (an owner).
using Overrides = std::map<std::string, std::string, std::less<>>;
Overrides repoOverrides();
void setRepoOverrides(Overrides overrides);
Overrides revisionOverrides();
void setRevisionOverrides(Overrides overrides);

// The id with the longest matching key replaced by its value.
std::string applyRepoOverrides(std::string_view repoId);
// The value of the longest key matching the id, else the revision given.
std::string applyRevisionOverrides(std::string_view repoId, std::string_view revision);

// Hub URLs, joined as text and checked to parse; nothing is percent-encoded. The model
// builders map the id through the repository overrides, the dataset builders never do.
// Throw Error::invalidURL with the whole text.
std::string apiModels(std::string_view repoId, std::string_view path,
                      const Environment& environment = processEnvironment());
std::string apiDatasets(std::string_view datasetId, std::string_view path,
                        const Environment& environment = processEnvironment());
std::string resolveModel(std::string_view repoId, std::string_view path, std::string_view revision,
                         const Environment& environment = processEnvironment());
std::string resolveDataset(std::string_view datasetId, std::string_view path, std::string_view revision,
                           const Environment& environment = processEnvironment());
// Not parsed.
std::string resolveDatasetBase(std::string_view datasetId, std::string_view revision,
                               const Environment& environment = processEnvironment());

// The proxy of one scheme label ("HTTPS", "HTTP") as "host:port"; none, with a warning, for a
// value without a host or an explicit port.
std::optional<std::string> parseProxy(std::string_view value, std::string_view label);
// The value with any user info ("user:password@") masked, for log lines.
std::string redactedProxyURL(std::string_view value);

// A client for the hub: "https_proxy" and "http_proxy" (lower case only) give the proxy of
// their scheme; with neither usable, the client keeps the platform's own proxy handling.
platform::HttpClient configuredSession(const Environment& environment = processEnvironment());

// Category "ModelRegistry".
const AppLogger& logger();

}  // namespace coravox::ModelRegistry
