#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/uuid.h"

namespace velmar {

// Picks a dictation style for the application in front, or for the web page
// open in front: e-mail for mail, clean for chats, direct for AI assistants,
// code editors and terminals.
struct StyleRule {
    StyleRule(platform::Uuid id, std::string name, std::vector<std::string> bundleIDs, std::vector<std::string> domains,
              std::string pathPrefix, std::string styleID, bool enabled);

    platform::Uuid id;
    std::string name;
    // Application identifiers; an entry ending in "*" covers every identifier
    // that begins with the part before it.
    std::vector<std::string> bundleIDs;
    // Web hosts; each also covers its subdomains.
    std::vector<std::string> domains;
    // When not empty, the page path must begin with it (host matches only).
    std::string pathPrefix;
    std::string styleID;
    bool enabled;

    bool operator==(const StyleRule&) const = default;

    // The identifiers and then the domains (each with the path prefix), ", "-joined.
    std::string summary() const;

    // Mail, chat and assistant rules. Each application is known by its macOS
    // bundle identifier and by the desktop-file ids and window classes it has
    // on Linux. The ids are made once per process.
    static const std::vector<StyleRule>& defaults();
};

}  // namespace velmar

// JSON form: "id" (upper-case UUID, either case read), "name", "bundleIDs",
// "domains", "pathPrefix", "styleID", "enabled"; all seven written and all
// seven required with their exact types, else the nlohmann::json exception.
namespace nlohmann {
template <>
struct adl_serializer<velmar::StyleRule> {
    static velmar::StyleRule from_json(const json& j);
    static void to_json(json& j, const velmar::StyleRule& rule);
};
}  // namespace nlohmann
