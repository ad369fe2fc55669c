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

// A resource's bytes for as long as it lives, read as `read` reads them. A
// regular file is mapped with its pages filled in at once: a language pack of
// hundreds of kilobytes copied into a string costs a page fault per page.
class Mapped {
public:
    explicit Mapped(const std::filesystem::path& path);
    ~Mapped();
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    std::string_view bytes() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : read_; }

private:
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::string read_;  // what `read` gave where the file could not be mapped
};

}  // namespace CoreResources
}  // namespace velmar
