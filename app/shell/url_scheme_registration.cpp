/*
 * Writes a desktop entry for the program and names that entry as the default handler of the link
 * type in the user's mimeapps.list. Control starts in registerUrlSchemeHandler, which gets the
 * folders from forUser, calls apply and turns exceptions into log lines. Inside apply, each file
 * is compared with what it should hold and written only on a difference, so a repeated run changes
 * nothing. The list functions and the line helpers work on text alone, and the views the helpers
 * return point into the text they were given, which must outlive them.
 */
#include "app/shell/url_scheme_registration.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/desktop/xdg/desktop_entry.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/log/logger.h"

namespace velmar {

namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

// A text of blanks alone gives an empty view. The carriage return counts as a blank, so a list
// with "\r\n" line ends still matches its headers and keys.
std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The lines of a text, without their line breaks.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // Without a newline the whole rest is the last line. "a\n\nb\n" gives "a", "" and "b": the
        // inner empty line counts, the final newline adds none.
        const auto newline = text.find('\n');
        out.push_back(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    }
    return out;
}

// The closing bracket is not looked at, so a line that merely starts with "[" ends the group
// before it. Callers compare the whole trimmed line to recognise the group they want.
bool isGroupHeader(std::string_view line) { return !trimmed(line).empty() && trimmed(line).front() == '['; }

// The value of a "key=value" line for the key, spaces around "=" allowed.
std::optional<std::string_view> valueFor(std::string_view line, std::string_view key) {
    // The split is at the first "=", so a value may hold more of them. No result means a line of
    // another key; a present but empty view means the key stands there without a value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) return std::nullopt;
    return trimmed(line.substr(equals + 1));
}

std::optional<std::filesystem::path> folderFrom(const char* variable, const char* homeRelative) {
    // An unset, empty or relative variable falls through to the home folder.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        return std::filesystem::path(home) / homeRelative;
    }
    return std::nullopt;
}

}  // namespace

UrlSchemeRegistration::UrlSchemeRegistration(std::string bundleIdentifier, std::filesystem::path executable,
                                             std::filesystem::path dataHome, std::filesystem::path configHome)
    : bundleIdentifier_(std::move(bundleIdentifier)),
      executable_(std::move(executable)),
      dataHome_(std::move(dataHome)),
      configHome_(std::move(configHome)) {}

std::optional<UrlSchemeRegistration> UrlSchemeRegistration::forUser(std::string bundleIdentifier,
                                                                    std::filesystem::path executable) {
    auto data = folderFrom("XDG_DATA_HOME", ".local/share");
    auto config = folderFrom("XDG_CONFIG_HOME", ".config");
    // HOME is needed only for a variable that gave no folder, so with both variables absolute the
    // registration works without it.
    if (!data || !config) return std::nullopt;
    return UrlSchemeRegistration(std::move(bundleIdentifier), std::move(executable), std::move(*data),
                                 std::move(*config));
}

std::string UrlSchemeRegistration::desktopEntry() const {
    const std::string program = executable_.string();
    // A line break in the path would end the Exec line and start another line in the entry, so
    // such a path is refused before any text is built.
    if (!executable_.is_absolute() || platform::hasControlCharacter(program)) {
        throw std::invalid_argument("a desktop entry cannot start the program " + program);
    }
    // The path is escaped in two layers: first as one argument of the Exec command line, then,
    // together with " %u", as a value of the entry file. The "%u" is added after the first layer,
    // otherwise it would be taken as part of the path; the launcher puts the link in its place.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmar\n"
           "Comment=Diktování do libovolného textového pole\n"
           "Exec=" + platform::desktopEntryValue(platform::desktopEntryExecArgument(program) + " %u") + "\n"
           "Terminal=false\n"
           "Categories=Utility;Accessibility;\n"
           "MimeType=" + std::string(mimeType) + ";\n";
}

UrlSchemeRegistration::Outcome UrlSchemeRegistration::apply() const {
    Outcome outcome;
    // The text is built before anything is written, so an invalid program path throws with both
    // files untouched. The entry is then written before the list, so the list does not come to
    // name an entry whose writing failed.
    const std::string entry = desktopEntry();
    const std::filesystem::path entryPath = desktopFilePath();
    // The whole text is compared, so a moved program or a changed line of the entry leads to a
    // rewrite.
    if (!platform::fileExists(entryPath) || platform::readFile(entryPath) != entry) {
        platform::createDirectories(entryPath.parent_path(), std::filesystem::perms::owner_all |
                                                                 std::filesystem::perms::group_read |
                                                                 std::filesystem::perms::group_exec |
                                                                 std::filesystem::perms::others_read |
                                                                 std::filesystem::perms::others_exec);
        platform::writeFileAtomically(entryPath, entry);
        outcome.wroteEntry = true;
    }
    const std::filesystem::path listPath = mimeappsListPath();
    // A missing list is treated as an empty one, for which withDefaultHandler produces a new file
    // with just the group and the setting.
    const std::string list = platform::fileExists(listPath) ? platform::readFile(listPath) : std::string();
    // A handler the user chose stays, whichever it is.
    if (!defaultHandler(list, mimeType)) {
        platform::createDirectories(listPath.parent_path(), std::filesystem::perms::owner_all);
        platform::writeFileAtomically(listPath, withDefaultHandler(list, mimeType, desktopFileName()));
        outcome.setDefault = true;
    }
    return outcome;
}

std::optional<std::string> UrlSchemeRegistration::defaultHandler(std::string_view mimeappsList,
                                                                 std::string_view type) {
    bool inDefaults = false;
    for (const std::string_view line : lines(mimeappsList)) {
        if (isGroupHeader(line)) {
            // The flag is set anew at each header, so the same key under "[Added Associations]" is
            // not taken for a default.
            inDefaults = trimmed(line) == kDefaultGroup;
            continue;
        }
        if (!inDefaults) continue;
        const std::optional<std::string_view> value = valueFor(line, type);
        if (!value) continue;
        std::string_view handlers = *value;
        // Empty names are skipped: for ";a.desktop;b;" the first round finds nothing before the
        // semicolon and the second returns "a.desktop".
        while (!handlers.empty()) {
            const auto semicolon = handlers.find(';');
            const std::string_view first = trimmed(handlers.substr(0, semicolon));
            if (!first.empty()) return std::string(first);
            handlers = semicolon == std::string_view::npos ? std::string_view() : handlers.substr(semicolon + 1);
        }
        // The first line for the type settles the answer. One such as "type = ;" names no handler,
        // and apply then replaces it.
        return std::nullopt;
    }
    return std::nullopt;
}

std::string UrlSchemeRegistration::withDefaultHandler(std::string_view mimeappsList, std::string_view type,
                                                      std::string_view desktopFile) {
    const std::string setting = std::string(type) + "=" + std::string(desktopFile) + ";";
    std::vector<std::string> out;
    bool inDefaults = false;
    bool placed = false;
    for (const std::string_view line : lines(mimeappsList)) {
        if (isGroupHeader(line)) {
            inDefaults = trimmed(line) == kDefaultGroup;
            out.emplace_back(line);
            // The setting goes right below the first header of the group. If the group appears
            // again, that header is kept without a second setting.
            if (inDefaults && !placed) {
                out.push_back(setting);
                placed = true;
            }
            continue;
        }
        // An empty setting of the type gives way to the new one.
        if (inDefaults && valueFor(line, type)) continue;
        out.emplace_back(line);
    }
    if (!placed) {
        // A new group at the end is set off by one blank line, unless the list is empty or already
        // ends with a blank line.
        if (!out.empty() && !trimmed(out.back()).empty()) out.emplace_back();
        out.emplace_back(kDefaultGroup);
        out.push_back(setting);
    }
    std::string text;
    // Each line gets a newline, so a last line that had none gains one.
    for (const std::string& line : out) text += line + "\n";
    return text;
}

void registerUrlSchemeHandler(const std::string& bundleIdentifier, const std::filesystem::path& executable) {
    static const platform::Logger log("cz.tavrin.dictation.poc", "shell");
    const std::optional<UrlSchemeRegistration> registration = UrlSchemeRegistration::forUser(bundleIdentifier, executable);
    if (!registration) {
        log.error("link handler not registered: no home folder");
        return;
    }
    try {
        const UrlSchemeRegistration::Outcome outcome = registration->apply();
        // A start that found both files in order logs nothing.
        if (outcome.wroteEntry || outcome.setDefault) {
            log.notice("link handler registered: entry %{bool,public}d, default %{bool,public}d", outcome.wroteEntry,
                       outcome.setDefault);
        }
    } catch (const std::exception& error) {
        log.error("link handler not registered: %{public}s", std::string(error.what()));
    }
}

}  // namespace velmar
