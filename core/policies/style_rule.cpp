/*
 * Builds style rules, describes them in one line, supplies the built-in set and converts rules to
 * and from JSON. The built-in rules are created on first use and then shared by reference for the
 * rest of the run. A rule refers to its dictation style by id only, so whoever applies it must
 * look the style up. Reading and writing use the same seven keys, and a field added to the type
 * has to be added in both directions.
 */
#include "core/policies/style_rule.h"

#include <utility>

#include "core/policies/dictation_style.h"
#include "platform/json/json_decoding.h"

namespace velmar {

// Parameters share the members' names; inside the initialisers the name in std::move means the
// parameter. Several neighbouring arguments have the same type, so swapping name, pathPrefix or
// styleID, or the two lists, would still compile.
StyleRule::StyleRule(platform::Uuid id, std::string name, std::vector<std::string> bundleIDs,
                     std::vector<std::string> domains, std::string pathPrefix, std::string styleID, bool enabled)
    : id(id),
      name(std::move(name)),
      bundleIDs(std::move(bundleIDs)),
      domains(std::move(domains)),
      pathPrefix(std::move(pathPrefix)),
      styleID(std::move(styleID)),
      enabled(enabled) {}

// The prefix goes on every domain but on no application identifier: "slack" with the domains
// "a.com" and "b.com" and the prefix "/x" gives "slack, a.com/x, b.com/x". A rule with neither
// list filled gives an empty string.
std::string StyleRule::summary() const {
    std::string out;
    auto append = [&](const std::string& part) {
        if (!out.empty()) out += ", ";
        out += part;
    };
    for (const std::string& bundleID : bundleIDs) append(bundleID);
    for (const std::string& domain : domains) append(domain + pathPrefix);
    return out;
}

// The function-local static is initialised once, even when several threads call at the same time,
// and callers share that one vector. The ids are random, so they must not be expected to match
// those of another run; as equality includes the id, two default sets from different runs do not
// compare equal.
const std::vector<StyleRule>& StyleRule::defaults() {
    static const std::vector<StyleRule> rules = [] {
        // Fills in what the built-in rules have in common: a fresh id, no path restriction and
        // enabled. Only the style's id is copied, so the reference need not outlive the call.
        auto rule = [](std::string name, std::vector<std::string> bundleIDs, std::vector<std::string> domains,
                       const DictationStyle& style) {
            return StyleRule(platform::Uuid::random(), std::move(name), std::move(bundleIDs), std::move(domains), "",
                             style.id, true);
        };
        // The first rule has only web hosts and the second only application identifiers, while the
        // chat and assistant rules carry both, so a program and its web page get the same style.
        // No entry here ends in "*", so each identifier stands for itself alone, and variants such
        // as "dev.warp.Warp" and "dev.warp.Warp-Stable" need separate entries.
        return std::vector<StyleRule>{
            rule("Gmail / Outlook web", {},
                 {"mail.google.com", "outlook.live.com", "outlook.office.com", "outlook.cloud.microsoft"},
                 DictationStyle::email()),
            // Linux programs first (desktop-file ids and window classes), so that what a row shows is
            // what this computer runs; the macOS identifiers stay for rules synced from a Mac.
            rule("Thunderbird, Evolution, Geary, KMail",
                 {"org.mozilla.Thunderbird", "net.thunderbird.Thunderbird", "thunderbird", "org.gnome.Evolution",
                  "evolution", "org.gnome.Geary", "geary", "org.kde.kmail2", "kmail",
                  "com.apple.mail", "com.microsoft.Outlook", "com.readdle.smartemail-Mac", "com.superhuman.electron"},
                 {}, DictationStyle::email()),
            rule("Slack, Teams, Discord, WhatsApp",
                 {"com.slack.Slack", "slack", "teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux",
                  "com.discordapp.Discord", "discord", "com.github.eneshecan.WhatsAppForLinux", "whatsapp-for-linux",
                  "com.tinyspeck.slackmacgap", "com.microsoft.teams2", "com.microsoft.teams", "com.hnc.Discord",
                  "com.apple.MobileSMS", "net.whatsapp.WhatsApp", "com.facebook.archon"},
                 {"app.slack.com", "teams.cloud.microsoft", "discord.com", "web.whatsapp.com", "messenger.com"},
                 DictationStyle::clean()),
            rule("ChatGPT, Claude, Cursor, editory, terminál",
                 {"cursor", "code", "com.visualstudio.code", "code-oss", "codium", "com.vscodium.codium",
                  "org.gnome.Terminal", "gnome-terminal-server", "gnome-terminal", "org.gnome.Console", "kgx",
                  "org.kde.konsole", "konsole", "xterm", "alacritty", "kitty", "org.wezfurlong.wezterm",
                  "com.mitchellh.ghostty", "com.gexperts.Tilix", "dev.warp.Warp",
                  "com.openai.chat", "com.anthropic.claudefordesktop", "com.todesktop.230313mzl4w4u92",
                  "com.microsoft.VSCode", "com.apple.dt.Xcode", "com.apple.Terminal", "com.googlecode.iterm2",
                  "dev.warp.Warp-Stable"},
                 {"chatgpt.com", "chat.openai.com", "claude.ai", "gemini.google.com", "perplexity.ai"},
                 DictationStyle::direct()),
        };
    }();
    return rules;
}

}  // namespace velmar

namespace nlohmann {

// Returns the rule by value because StyleRule has no default constructor, so the library could not
// create an empty one to fill in. All fields are read before the rule is built, so a failure in
// any of them leaves no half-filled rule behind.
velmar::StyleRule adl_serializer<velmar::StyleRule>::from_json(const json& j) {
    auto id = platform::requiredValue<platform::Uuid>(j, "id");
    auto name = platform::requiredValue<std::string>(j, "name");
    auto bundleIDs = platform::requiredValue<std::vector<std::string>>(j, "bundleIDs");
    auto domains = platform::requiredValue<std::vector<std::string>>(j, "domains");
    auto pathPrefix = platform::requiredValue<std::string>(j, "pathPrefix");
    auto styleID = platform::requiredValue<std::string>(j, "styleID");
    auto enabled = platform::requiredValue<bool>(j, "enabled");
    return velmar::StyleRule(id, std::move(name), std::move(bundleIDs), std::move(domains), std::move(pathPrefix),
                             std::move(styleID), enabled);
}

void adl_serializer<velmar::StyleRule>::to_json(json& j, const velmar::StyleRule& rule) {
    // A braced list whose entries are all pairs starting with a string becomes a JSON object; an
    // entry of another shape would turn the whole value into an array. The id is written as its
    // text form, and the other fields use the library's own conversions.
    j = json{
        {"id", rule.id.uuidString()},    {"name", rule.name},
        {"bundleIDs", rule.bundleIDs},   {"domains", rule.domains},
        {"pathPrefix", rule.pathPrefix}, {"styleID", rule.styleID},
        {"enabled", rule.enabled},
    };
}

}  // namespace nlohmann
