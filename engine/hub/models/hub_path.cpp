/*
 * Turns a path named by the hub into a place on disk or refuses it. isSafeHubPath judges the text
 * alone; hubPathDestination then follows the links on disk and compares the result with the
 * resolved folder. requireHubPathDestination turns a refusal into an exception. The disk is only
 * read.
 */
#include "engine/hub/models/hub_path.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace coravox::ModelHub {

namespace fs = std::filesystem;

namespace {

// Whether `inner` has every component of `outer` and at least one more.
bool liesStrictlyBelow(const fs::path& inner, const fs::path& outer) {
    // Goes by components, not text, so "/m/repo2" does not lie below "/m/repo".
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // "repo/" iterates as "repo" and an empty component, which `inner` need not have.
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return i != inner.end() && !i->empty();
}

}  // namespace

bool isSafeHubPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // Also refuses a trailing slash: "a/" ends in an empty component.
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<fs::path> hubPathDestination(const fs::path& folder, std::string_view path) {
    if (!isSafeHubPath(path)) return std::nullopt;
    std::error_code error;
    // The folder need not exist: the part that does is resolved and the rest only normalised.
    const fs::path root = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (error) return std::nullopt;
    const fs::path destination = folder / fs::path(std::string(path));

    // Every link on the way must lead somewhere that exists, or the checks below would judge
    // the link's own name instead of where a write through it lands.
    fs::path prefix = folder;
    for (const fs::path& component : fs::path(std::string(path))) {
        prefix /= component;
        const fs::file_status status = fs::symlink_status(prefix, error);
        // Below a component that is missing there can be no link.
        if (error || status.type() == fs::file_type::not_found) break;
        if (status.type() == fs::file_type::symlink) {
            // Only the error matters: canonical fails when the link's target is missing.
            static_cast<void>(fs::canonical(prefix, error));
            if (error) return std::nullopt;
        }
    }
    const fs::path resolved = fs::weakly_canonical(fs::absolute(destination, error), error);
    if (error || !liesStrictlyBelow(resolved, root)) return std::nullopt;
    // Returned unresolved, so the caller keeps its own spelling of the folder.
    return destination;
}

UnsafeHubPathError::UnsafeHubPathError(std::string path)
    : std::runtime_error("The model hub named a path outside the repository folder: " + path), path_(std::move(path)) {}

fs::path requireHubPathDestination(const fs::path& folder, std::string_view path) {
    std::optional<fs::path> destination = hubPathDestination(folder, path);
    if (!destination) throw UnsafeHubPathError(std::string(path));
    return *std::move(destination);
}

}  // namespace coravox::ModelHub
