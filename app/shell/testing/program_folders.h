#pragma once

#include <filesystem>

#include <QProcessEnvironment>
#include <QString>

namespace velmar::testing {

// The environment for a started program with folders of its own under `root`: home, settings,
// data, cache and runtime (private, as the runtime folder must be). The session's display, buses
// and sound server stay.
inline QProcessEnvironment ownFolders(const std::filesystem::path& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                           std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
                                           std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
        std::filesystem::create_directories(root / folder);
        environment.insert(variable, QString::fromStdString((root / folder).string()));
    }
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    return environment;
}

}  // namespace velmar::testing
