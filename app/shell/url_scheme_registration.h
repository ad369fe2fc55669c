#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// Makes this program the desktop's handler of the application's links ("velmar://…"), so that
// the browser hands the sign-in callback to it: a desktop entry named after the bundle
// identifier in <data home>/applications, and the default handler of its type in
// <config home>/mimeapps.list unless the user chose another one there.
class UrlSchemeRegistration {
public:
    static constexpr std::string_view mimeType = "x-scheme-handler/velmar";

    UrlSchemeRegistration(std::string bundleIdentifier, std::filesystem::path executable,
                          std::filesystem::path dataHome, std::filesystem::path configHome);

    // The user's folders: $XDG_DATA_HOME and $XDG_CONFIG_HOME when absolute, else
    // ~/.local/share and ~/.config; none when no home folder is known.
    static std::optional<UrlSchemeRegistration> forUser(std::string bundleIdentifier,
                                                        std::filesystem::path executable);

    std::string desktopFileName() const { return bundleIdentifier_ + ".desktop"; }
    std::filesystem::path desktopFilePath() const { return dataHome_ / "applications" / desktopFileName(); }
    std::filesystem::path mimeappsListPath() const { return configHome_ / "mimeapps.list"; }

    // The entry's text. Throws std::invalid_argument for a program path that an entry cannot
    // hold (not absolute, or with a control character).
    std::string desktopEntry() const;

    struct Outcome {
        bool wroteEntry = false;
        bool setDefault = false;
    };
    // Writes the entry when it is missing or different, and the default when none is chosen.
    // Throws platform::FileError, or std::invalid_argument as desktopEntry does.
    Outcome apply() const;

    // The first handler that the [Default Applications] group of a mimeapps.list names for the
    // type; none when it names none.
    static std::optional<std::string> defaultHandler(std::string_view mimeappsList, std::string_view type);
    // The list with the type's default handler set, every other line kept as it was.
    static std::string withDefaultHandler(std::string_view mimeappsList, std::string_view type,
                                          std::string_view desktopFile);

private:
    std::string bundleIdentifier_;
    std::filesystem::path executable_;
    std::filesystem::path dataHome_;
    std::filesystem::path configHome_;
};

// The start-up registration of the running program for the user; a failure is logged, never
// thrown.
void registerUrlSchemeHandler(const std::string& bundleIdentifier, const std::filesystem::path& executable);

}  // namespace velmar
