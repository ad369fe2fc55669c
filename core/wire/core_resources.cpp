/*
 * Finds resource files in an ordered list of folders and loads their bytes. The shared bundle
 * builds that list once, a lookup gives the first folder's match, and the path then goes to a
 * copying read or to a memory mapping. The mapping falls back on the copying read, so both report
 * failures with the same exception.
 */
#include "core/wire/core_resources.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VELMAR_CORE_RESOURCE_DIR
#define VELMAR_CORE_RESOURCE_DIR ""
#endif

namespace velmar {

ResourceBundle::ResourceBundle(std::vector<std::filesystem::path> searchPaths)
    : searchPaths_(std::move(searchPaths)) {}

std::optional<std::filesystem::path> ResourceBundle::url(std::string_view name, std::string_view ext) const {
    const std::string file = std::string(name) + "." + std::string(ext);
    for (const auto& dir : searchPaths_) {
        std::error_code ec;
        auto candidate = dir / file;
        // The error_code overload makes a missing or unreadable folder count as no match, so the
        // search goes on instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

namespace CoreResources {
namespace {

// Relies on Linux's /proc; when the link cannot be read, the bundle goes without the two folders
// beside the program.
std::optional<std::filesystem::path> executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

const ResourceBundle& bundle() {
    // Built on the first call, under the language's thread-safe static initialisation; changing
    // the environment variable later has no effect.
    static const ResourceBundle instance = [] {
        std::vector<std::filesystem::path> paths;
        if (const char* env = std::getenv("VELMAR_CORE_RESOURCES"); env && *env) paths.emplace_back(env);
        if (auto dir = executableDir()) {
            paths.push_back(*dir / "resources");
            paths.push_back(*dir / ".." / "share" / "velmar" / "resources");
        }
        // An empty folder is skipped, as with the variable above: joined with a file name it would
        // search the working directory.
        if (*VELMAR_CORE_RESOURCE_DIR) paths.emplace_back(VELMAR_CORE_RESOURCE_DIR);
        return ResourceBundle(std::move(paths));
    }();
    return instance;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read resource " + path.string());
    // Read in large pieces into room made once: a string stream would grow
    // and copy a language pack of hundreds of kilobytes several times.
    std::string out;
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(path, ec); !ec) out.reserve(static_cast<std::size_t>(size));
    // The last read usually comes up short and sets the fail bit, so the loop also tests gcount. A
    // file of 70000 bytes gives 65536, then 4464.
    char piece[1 << 16];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) out.append(piece, static_cast<std::size_t>(in.gcount()));
    // Reaching the end sets only the eof and fail bits; bad means a real read error.
    if (in.bad()) throw std::runtime_error("cannot read resource " + path.string());
    return out;
}

Mapped::Mapped(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // mmap refuses a length of zero, so an empty file must not get that far.
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        void* map = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                           fd, 0);
        if (map != MAP_FAILED) {
            map_ = map;
            size_ = static_cast<std::size_t>(status.st_size);
        }
    }
    // The mapping outlives its descriptor. Closing comes before the fallback because a throwing
    // constructor runs no destructor.
    if (fd >= 0) ::close(fd);
    // Empty files, other kinds of file and failures read as `read` reads them, errors included.
    if (!map_) read_ = read(path);
}

Mapped::~Mapped() {
    // Views taken from bytes() must not be used after this.
    if (map_) ::munmap(map_, size_);
}

}  // namespace CoreResources
}  // namespace velmar
