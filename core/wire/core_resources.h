#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// The resource folder of the core library. Resources are files installed with
// the program and found relative to the executable; builds and tests fall back
// to the source tree.
class ResourceBundle {
public:
    explicit ResourceBundle(std::vector<std::filesystem::path> searchPaths);

    // Location of "<name>.<ext>", or nothing when no search path has it.
    std::optional<std::filesystem::path> url(std::string_view name, std::string_view ext) const;
    const std::vector<std::filesystem::path>& searchPaths() const { return searchPaths_; }

private:
    std::vector<std::filesystem::path> searchPaths_;
};

namespace CoreResources {

// Searched in order: "$VELMAR_CORE_RESOURCES" when set; "<exe dir>/resources";
// "<exe dir>/../share/velmar/resources"; the source tree's core/resources.
const ResourceBundle& bundle();

// Reads a resource whole; throws std::runtime_error when it cannot be read.
std::string read(const std::filesystem::path& path);

}  // namespace CoreResources
}  // namespace velmar
