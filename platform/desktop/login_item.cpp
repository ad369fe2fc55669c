#include "platform/desktop/login_item.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/desktop/xdg/desktop_entry.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"

namespace platform {

namespace {

std::optional<std::filesystem::path> defaultConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home) / ".config";
    return std::nullopt;
}

void rejectControlCharacters(const std::string& text, const char* what) {
    if (hasControlCharacter(text))
        throw LoginItemError(std::string("The login item could not be registered: the ") +
                             what + " contains a control character.");
}

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string appId, std::filesystem::path execPath,
                                             std::string name,
                                             std::optional<std::filesystem::path> configHome)
    : appId_(std::move(appId)),
      execPath_(std::move(execPath)),
      name_(std::move(name)),
      configHome_(std::move(configHome)) {}

std::optional<std::filesystem::path> XdgAutostartLoginItem::entryPath() const {
    auto home = configHome_ ? configHome_ : defaultConfigHome();
    if (!home) return std::nullopt;
    return *home / "autostart" / (appId_ + ".desktop");
}

std::string XdgAutostartLoginItem::entryContent() const {
    rejectControlCharacters(execPath_.string(), "program path");
    rejectControlCharacters(name_, "name");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + desktopEntryValue(name_) + "\n"
           "Exec=" + desktopEntryValue(desktopEntryExecArgument(execPath_.string(), ExecQuoting::always) + " " +
                                       std::string(loginItemArgument)) + "\n"
           "X-GNOME-Autostart-enabled=true\n"
           "Hidden=false\n";
}

LoginItemStatus XdgAutostartLoginItem::status() const {
    const auto path = entryPath();
    if (!path) return LoginItemStatus::notFound;
    std::error_code error;
    if (!std::filesystem::exists(*path, error)) {
        return error ? LoginItemStatus::notFound : LoginItemStatus::notRegistered;
    }
    std::string content;
    try {
        content = readFile(*path);
    } catch (const FileError&) {
        return LoginItemStatus::notFound;
    }
    bool inMainGroup = false;
    bool sawMainGroup = false;
    bool enabled = true;
    std::string_view rest = content;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string line = trim(rest.substr(0, newline));
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trim(std::string_view(line).substr(0, equals));
        const std::string value = trim(std::string_view(line).substr(equals + 1));
        if (key == "Hidden" && value == "true") enabled = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
    }
    if (!sawMainGroup) return LoginItemStatus::notFound;
    return enabled ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void XdgAutostartLoginItem::registerItem() {
    const auto path = entryPath();
    if (!path)
        throw LoginItemError(
            "The login item could not be registered: no configuration folder is known.");
    const std::string content = entryContent();
    try {
        createDirectories(path->parent_path());
        writeFileAtomically(*path, content);
    } catch (const FileError& error) {
        throw LoginItemError(std::string("The login item could not be registered: ") +
                             error.what());
    }
}

void XdgAutostartLoginItem::unregisterItem() {
    const auto path = entryPath();
    if (!path) return;  // with no config folder there is no entry to remove
    if (removeFile(*path)) return;
    const int reason = errno;
    if (reason == ENOENT || reason == ENOTDIR) return;  // nothing registered
    throw LoginItemError("The login item could not be unregistered: cannot remove " +
                         path->string() + ": " + std::strerror(reason));
}

void InMemoryLoginItem::registerItem() {
    ++registerCalls_;
    if (failure_) throw LoginItemError(*failure_);
    status_ = LoginItemStatus::enabled;
}

void InMemoryLoginItem::unregisterItem() {
    ++unregisterCalls_;
    if (failure_) throw LoginItemError(*failure_);
    status_ = LoginItemStatus::notRegistered;
}

}  // namespace platform
