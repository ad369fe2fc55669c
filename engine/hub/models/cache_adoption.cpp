/*
 * Decides what an unmarked model folder may keep when a revision other than "main" is to be used
 * from it. adoptLegacyCache takes an inventory, compares the listed files with their content
 * hashes, removes what does not match or is not listed, and writes the revision marker last. That
 * marker is also the switch: once it exists, legacyCacheInventory returns none and the folder is
 * left alone. A compiled model folder is judged as one unit, so a single stale file in it removes
 * all of it. The digests are computed with OpenSSL over files read in chunks.
 */
#include "engine/hub/models/cache_adoption.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/hub/models/hub_path.h"
#include "engine/hub/models/model_cache.h"
#include "platform/files/file_access.h"

namespace coravox::ModelHub {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunkSize = 1 << 20;
constexpr std::string_view kCompiledExtension = ".mlmodelc";
constexpr std::string_view kPartial = ".partial";
// Does not end in ".partial", so both suffixes have to be tested and removed separately.
constexpr std::string_view kPartialEtag = ".partial.etag";

// The caller owns the result and frees it with EVP_MD_CTX_free. That function accepts null, so one
// branch serves both a failed allocation and a failed start.
EVP_MD_CTX* newContext(const EVP_MD* algorithm) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, algorithm, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        throw std::runtime_error("cannot start a digest computation");
    }
    return context;
}

void feed(EVP_MD_CTX* context, const void* bytes, std::size_t count) {
    if (EVP_DigestUpdate(context, bytes, count) != 1) throw std::runtime_error("cannot update a digest");
}

// Ends the computation but does not free the context, which must not be fed again. Digits are
// lower case with the high half of each byte first (0xa3 gives "a3"), the form localFileMatches
// brings its expected value into.
std::string finish(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) throw std::runtime_error("cannot finish a digest");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xf];
    }
    return text;
}

// Streams the file into `consume` so that memory use does not grow with its size.
template <typename Consume>
void readInChunks(const fs::path& file, Consume consume) {
    // O_CLOEXEC keeps a process started meanwhile from inheriting the descriptor.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw fs::filesystem_error("cannot open", file, std::error_code(errno, std::generic_category()));
    }
    // Closes the descriptor on each way out, also when `consume` throws.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }  // a failed close changes nothing that was read
    } closer{descriptor};
    const auto chunk = std::make_unique<unsigned char[]>(kChunkSize);
    while (true) {
        const ssize_t count = ::read(descriptor, chunk.get(), kChunkSize);
        if (count < 0) {
            // A signal came before any data was read, so repeating the call loses nothing.
            if (errno == EINTR) continue;
            throw fs::filesystem_error("cannot read", file, std::error_code(errno, std::generic_category()));
        }
        // Zero is the end of the file. For an empty file `consume` is never called, and the digest
        // is that of no bytes.
        if (count == 0) return;
        // A read may bring less than a full chunk, so only `count` bytes are passed. The buffer is
        // used again, so the view holds only during the call.
        consume(std::string_view(reinterpret_cast<const char*>(chunk.get()), static_cast<std::size_t>(count)));
    }
}

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The compiled model folder a listed file belongs to: "" when the repository folder is one,
// else the path up to its first ".mlmodelc" component.
std::optional<std::string> compiledModelKey(const fs::path& folder, std::string_view relative) {
    if (folder.extension() == kCompiledExtension) return std::string();
    std::string key;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        const std::string_view piece = relative.substr(start, slash - start);
        if (!piece.empty()) {
            if (!key.empty()) key += '/';
            key += piece;
            // The outermost compiled folder wins: "a/Enc.mlmodelc/x/y.bin" gives "a/Enc.mlmodelc".
            // The inventory stops at the same level, so the two sets of keys can be compared.
            if (endsWith(piece, kCompiledExtension)) return key;
        }
        start = slash + 1;
    }
    return std::nullopt;
}

// A listed path, or its compiled-model key, joined to the folder. Its parent must stay inside
// the folder with links followed; the last component itself is never followed (attributes are
// read without following it and removing a link removes the link), so a link there is judged,
// and removed, as a link.
fs::path destinationInside(const fs::path& folder, const std::string& relative) {
    if (!isSafeHubPath(relative)) throw UnsafeHubPathError(relative);
    const fs::path path(relative);
    // A single component has no parent that could lead elsewhere.
    if (!path.has_parent_path()) return folder / path;
    const std::optional<fs::path> parent = hubPathDestination(folder, path.parent_path().generic_string());
    if (!parent) throw UnsafeHubPathError(relative);
    return *parent / path.filename();
}

fs::path appending(const fs::path& file, std::string_view suffix) {
    fs::path result = file;
    // += extends the name itself, giving "weights.bin.partial"; with / the suffix would become a
    // component of its own.
    result += std::string(suffix);
    return result;
}

void removeIgnoringMissing(const fs::path& item) {
    try {
        fs::remove_all(item);  // a link is removed itself, never what it points to
    } catch (...) {
        // Missing is the state wanted. Other failures must pass on, or the folder would be marked
        // while stale content is still in it.
        if (!isFileNotFound(std::current_exception())) throw;
    }
}

// True for empty text as well; the caller checks the length first.
bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Sha1::Sha1() : context_(newContext(EVP_sha1())) {}

Sha1::~Sha1() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

// The source is left with a null context: its update and finishHex then throw, and its destructor
// has nothing to free.
Sha1::Sha1(Sha1&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha1& Sha1::operator=(Sha1&& other) noexcept {
    // Without this test, assigning an object to itself would free the context it is using.
    if (this != &other) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

void Sha1::update(std::string_view bytes) {
    if (context_ == nullptr) throw std::logic_error("SHA-1 computation already finished");
    feed(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

// Works once. Afterwards the object is in the same state as one moved from. If finishing throws,
// the context is kept and the destructor frees it.
std::string Sha1::finishHex() {
    if (context_ == nullptr) throw std::logic_error("SHA-1 computation already finished");
    std::string hex = finish(static_cast<EVP_MD_CTX*>(context_));
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    context_ = nullptr;
    return hex;
}

std::string sha256HexDigest(const fs::path& file) {
    // Frees the context also when reading or feeding throws.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(newContext(EVP_sha256()), EVP_MD_CTX_free);
    readInChunks(file, [&context](std::string_view bytes) { feed(context.get(), bytes.data(), bytes.size()); });
    return finish(context.get());
}

// Takes a hash that may already have been fed, so a caller can put a prefix before the file's
// bytes.
std::string sha1HexDigest(const fs::path& file, Sha1 hash) {
    readInChunks(file, [&hash](std::string_view bytes) { hash.update(bytes); });
    return hash.finishHex();
}

// None means that there is nothing to adopt: the revision is "main", a marker exists, or there is
// no folder. An empty inventory is different: adoption goes on and the marker gets written.
std::optional<LegacyCacheInventory> legacyCacheInventory(const fs::path& folder, std::string_view revision) {
    if (revision == "main") return std::nullopt;
    std::error_code error;
    // The link itself is looked at, so a marker that is a link counts even when its target is
    // gone.
    const fs::file_status marker = fs::symlink_status(folder / revisionMarkerName, error);
    if (!error && marker.type() != fs::file_type::not_found) return std::nullopt;
    if (!fs::is_directory(folder, error)) return std::nullopt;

    // Links in the folder's own path are resolved once, so the items found below share this prefix
    // and their relative paths come out right.
    const fs::path root = fs::canonical(folder, error);
    if (error) return std::nullopt;
    LegacyCacheInventory inventory;
    if (root.extension() == kCompiledExtension) inventory.compiled.insert("");

    // Links are not followed: a link to a folder elsewhere is a link, never its content.
    fs::recursive_directory_iterator items(root, error);
    if (error) return inventory;
    for (const auto end = fs::recursive_directory_iterator(); items != end; items.increment(error)) {
        if (error) break;
        const fs::path& item = items->path();
        const std::string relative = item.lexically_relative(root).generic_string();
        if (item.extension() == kCompiledExtension) {
            inventory.compiled.insert(relative);
            // The folder counts as a whole, so its files are not recorded one by one.
            items.disable_recursion_pending();
            continue;
        }
        if (endsWith(relative, kPartial) || endsWith(relative, kPartialEtag)) continue;
        const std::optional<FileAttributes> attributes = fileAttributesIfPresent(item);
        if (attributes && attributes->type == fs::file_type::regular) inventory.regular.insert(relative);
    }
    return inventory;
}

// The cheap checks come first, so a file of the wrong size is never hashed. Without a content ID
// nothing can be proved, and the file counts as not matching.
bool localFileMatches(const RemoteFile& file, const fs::path& local) {
    if (!file.contentID) return false;
    const std::optional<FileAttributes> attributes = fileAttributesIfPresent(local);
    if (!attributes || attributes->type != fs::file_type::regular) return false;
    const std::int64_t size = attributes->size;
    // A negative listed size means unknown, and the hash alone decides.
    if (file.size >= 0 && size != file.size) return false;

    std::string expected = file.contentID->value;
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool sha1 = file.contentID->kind == RemoteFile::ContentID::Kind::gitBlobSHA1;
    // SHA-1 has 40 hex digits and SHA-256 has 64. A malformed ID can match nothing, so the file
    // need not be read.
    if (expected.size() != (sha1 ? 40u : 64u) || !isLowerHex(expected)) return false;

    std::string digest;
    try {
        if (sha1) {
            Sha1 hash;
            // Git hashes a header before the content: for a file of five bytes, "blob 5" and a
            // zero byte.
            const std::string header = "blob " + std::to_string(size);
            hash.update(header);
            // The length is given because a view made from "\0" alone would be empty.
            hash.update(std::string_view("\0", 1));
            digest = sha1HexDigest(local, std::move(hash));
        } else {
            digest = sha256HexDigest(local);
        }
    } catch (...) {
        if (isFileNotFound(std::current_exception())) return false;  // vanished since
        throw;
    }
    return digest == expected;
}

void adoptLegacyCache(const fs::path& folder, std::string_view revision, const std::vector<RemoteFile>& files,
                      const std::optional<std::string>& subPath) {
    const std::optional<LegacyCacheInventory> inventory = legacyCacheInventory(folder, revision);
    if (!inventory) return;

    std::set<std::string> listedKeys;
    std::set<std::string> listedPaths;
    std::set<std::string> staleKeys;
    std::vector<fs::path> staleFiles;
    std::vector<std::pair<fs::path, std::optional<std::string>>> verified;

    // Every listed path is checked before anything is hashed or removed.
    std::vector<std::pair<fs::path, std::optional<std::string>>> destinations;
    destinations.reserve(files.size());
    for (const RemoteFile& file : files) {
        const std::string relative = relativePath(file.path, subPath);
        const fs::path local = destinationInside(folder, relative);
        std::optional<std::string> key = compiledModelKey(folder, relative);
        // Called only for its exception: the key's folder may be removed later, so its path must
        // pass the same check as the file's. An empty key is the repository folder itself.
        if (key && !key->empty()) static_cast<void>(destinationInside(folder, *key));
        if (key) listedKeys.insert(*key);
        listedPaths.insert(relative);
        destinations.emplace_back(local, std::move(key));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& [local, key] = destinations[i];
        if (localFileMatches(files[i], local)) {
            verified.emplace_back(local, key);
        } else if (key) {
            // With a stale b.bin beside a verified a.bin in Enc.mlmodelc, the whole of
            // Enc.mlmodelc goes, a.bin included.
            staleKeys.insert(*key);
        } else {
            staleFiles.push_back(local);
        }
    }
    for (const std::string& compiled : inventory->compiled) {
        if (!listedKeys.contains(compiled)) staleKeys.insert(compiled);
    }
    for (const std::string& regular : inventory->regular) {
        if (!listedPaths.contains(regular)) staleFiles.push_back(folder / fs::path(regular));
    }

    std::vector<fs::path> removals;
    // An empty key means that the repository folder itself is the compiled model and is removed
    // entirely.
    for (const std::string& key : staleKeys) removals.push_back(key.empty() ? folder : folder / fs::path(key));
    removals.insert(removals.end(), staleFiles.begin(), staleFiles.end());
    const auto addPartials = [&removals](const fs::path& file) {
        removals.push_back(appending(file, kPartial));
        removals.push_back(appending(file, kPartialEtag));
    };
    for (const fs::path& file : staleFiles) addPartials(file);
    // A verified file is complete, so leftovers of a transfer beside it have no use. In a stale
    // folder they go with the folder.
    for (const auto& [file, key] : verified) {
        if (!key || !staleKeys.contains(*key)) addPartials(file);
    }
    // Items may repeat or lie inside a folder already removed; that does no harm, since a missing
    // item is ignored.
    for (const fs::path& item : removals) removeIgnoringMissing(item);

    // Needed again because an empty key may just have removed the folder.
    fs::create_directories(folder);
    // Must come last: if a removal throws, the folder stays unmarked and the next call takes the
    // inventory anew.
    platform::writeFileAtomically(folder / revisionMarkerName, std::string(revision) + "\n");
}

}  // namespace coravox::ModelHub
