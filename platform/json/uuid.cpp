/*
 * Creates, parses, prints and hashes 128-bit identifiers held as 16 bytes. Random bytes pass
 * through one helper that sets the version and variant bits, whether one identifier or a batch is
 * drawn. The JSON conversions rest on the text functions, so the accepted and written forms are
 * decided there alone.
 */
#include "platform/json/uuid.h"

#include <cerrno>
#include <random>

#include <nlohmann/json.hpp>
#include <sys/random.h>

namespace platform {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
// again for the remainder. On any other error the bytes already obtained are kept and the fallback
// fills just the rest.
void fillRandom(std::uint8_t* bytes, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::getrandom(bytes + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled == size) return;
    // Without getrandom (very old kernels or a seccomp filter) fall back.
    std::random_device device;
    for (std::size_t i = filled; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(device());
}

// Six of the 128 bits are overwritten. For example, 0xAB in byte 6 becomes 0x4B, and 0xFF in byte
// 8 becomes 0xBF.
Uuid versionFour(Uuid::Bytes bytes) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes;
    fillRandom(bytes.data(), bytes.size());
    return versionFour(bytes);
}

std::vector<Uuid> Uuid::random(std::size_t count) {
    static_assert(sizeof(Bytes) == 16, "the draw fills the identifiers' bytes back to back");
    std::vector<Bytes> bytes(count);
    fillRandom(reinterpret_cast<std::uint8_t*>(bytes.data()), count * sizeof(Bytes));
    std::vector<Uuid> out;
    out.reserve(count);
    for (const Bytes& b : bytes) out.push_back(versionFour(b));
    return out;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    // 36 characters less four hyphens leave 32 digits, exactly two per byte, so the index below
    // cannot run past the array.
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int value = hexValue(text[i]);
        if (value < 0) return std::nullopt;
        // The first digit of a pair goes to the high half: "4B" gives 0x40, then 0x4B. The OR
        // relies on the bytes starting at zero.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::uuidString() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Two digits per byte put these hyphens at text positions 8, 13, 18 and 23, the ones
        // fromString expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHexDigits[bytes_[i] >> 4];
        out += kHexDigits[bytes_[i] & 0x0F];
    }
    return out;
}

void to_json(nlohmann::json& j, const Uuid& uuid) {
    j = uuid.uuidString();
}

void from_json(const nlohmann::json& j, Uuid& uuid) {
    if (!j.is_string())
        throw nlohmann::json::type_error::create(
            302, std::string("a UUID must be a string, but is ") + j.type_name(), &j);
    const auto& text = j.get_ref<const std::string&>();
    auto parsed = Uuid::fromString(text);
    // The quoted text is cut to 40 characters so that a long value cannot flood the message. The
    // target is assigned only after a successful parse.
    if (!parsed)
        throw nlohmann::json::type_error::create(302, "invalid UUID string \"" + text.substr(0, 40) + "\"", &j);
    uuid = *parsed;
}

}  // namespace platform

std::size_t std::hash<platform::Uuid>::operator()(const platform::Uuid& uuid) const noexcept {
    // The bytes are random already; folding the two halves is enough.
    std::uint64_t high = 0, low = 0;
    const auto& b = uuid.bytes();
    for (int i = 0; i < 8; ++i) {
        high = (high << 8) | b[static_cast<std::size_t>(i)];
        low = (low << 8) | b[static_cast<std::size_t>(i + 8)];
    }
    // The multiplication, which wraps as unsigned arithmetic, makes the halves count differently.
    // With a plain XOR, any identifier with two equal halves would fold to 0.
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
