#include "engine/vocabulary/decoding/arpa_language_model.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/text/text.h"

namespace coravox {

ARPAError::ARPAError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {
    switch (kind_) {
    case Kind::cannotOpen: description_ = "Cannot open ARPA file: " + path_; break;
    }
}

namespace {

constexpr std::string_view kMalformedLine = "Skipping malformed ARPA line: ";
// Far above any real line. A longer one is dropped as it streams past, so a file without line
// feeds is never held whole.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
// How much of a dropped long line its warning shows.
constexpr std::size_t kShownLongLineBytes = 64;

// One line of the file, trimmed. A line that is not UTF-8 comes back with each bad sequence
// replaced by U+FFFD and marked, so that the loader can name it in a warning and read on instead
// of keeping half a model.
struct ArpaLine {
    std::string text;
    bool wellFormed = true;
};

// Streams the file's lines out of 64 KiB reads, so a large model is never held whole. Lives for
// one load.
class ARPALineReader {
public:
    explicit ARPALineReader(const std::filesystem::path& path) : path_(path) {
        fileHandle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fileHandle_ < 0) throw ARPAError::cannotOpen(path.string());
        // A folder opens for reading on Linux but never yields a line.
        struct stat info {};
        if (::fstat(fileHandle_, &info) != 0 || S_ISDIR(info.st_mode)) {
            ::close(fileHandle_);
            throw ARPAError::cannotOpen(path.string());
        }
    }
    ~ARPALineReader() { ::close(fileHandle_); }
    ARPALineReader(const ARPALineReader&) = delete;
    ARPALineReader& operator=(const ARPALineReader&) = delete;

    std::optional<ArpaLine> nextLine() {
        for (;;) {
            const std::size_t feed = buffer_.find('\n', scanned_);
            if (feed != std::string::npos) {
                ArpaLine line = lineOf(std::string_view(buffer_).substr(start_, feed - start_));
                start_ = feed + 1;
                scanned_ = start_;
                return line;
            }
            scanned_ = buffer_.size();
            if (eof_) {
                if (start_ == buffer_.size() && !longLineHead_) return std::nullopt;
                ArpaLine line = lineOf(std::string_view(buffer_).substr(start_));
                buffer_.clear();
                start_ = scanned_ = 0;
                return line;
            }
            if (buffer_.size() - start_ > kMaxLineBytes) dropLongLineSoFar();
            readChunk();
        }
    }

private:
    // The line's bytes as a line; one past the length bound comes back malformed, showing its head.
    ArpaLine lineOf(std::string_view bytes) {
        if (!longLineHead_ && bytes.size() <= kMaxLineBytes) return decoded(bytes);
        std::string head = longLineHead_ ? std::move(*longLineHead_) : headOf(bytes);
        longLineHead_.reset();
        return ArpaLine{std::move(head), false};
    }

    // Forgets the unfinished line read so far, keeping only its head for the warning.
    void dropLongLineSoFar() {
        if (!longLineHead_) longLineHead_ = headOf(std::string_view(buffer_).substr(start_));
        buffer_.clear();
        start_ = scanned_ = 0;
    }

    static std::string headOf(std::string_view bytes) {
        std::size_t length = std::min(bytes.size(), kShownLongLineBytes);
        // Not inside a character: continuation bytes are 10xxxxxx.
        while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) {
            --length;
        }
        return decoded(bytes.substr(0, length)).text + "\u2026";
    }

    static ArpaLine decoded(std::string_view bytes) {
        std::string text = platform::text::wellFormedUtf8(bytes);
        const bool wellFormed = text == bytes;
        return ArpaLine{platform::text::trimmingWhitespaceAndNewlines(text), wellFormed};
    }

    void readChunk() {
        // Only the unread remainder is kept.
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
        const std::size_t kept = buffer_.size();
        buffer_.resize(kept + chunkSize_);
        ssize_t count;
        do {
            count = ::read(fileHandle_, buffer_.data() + kept, chunkSize_);
        } while (count < 0 && errno == EINTR);
        if (count < 0) throw ARPAError::cannotOpen(path_.string());
        buffer_.resize(kept + static_cast<std::size_t>(count));
        if (count == 0) eof_ = true;
    }

    std::filesystem::path path_;
    int fileHandle_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;    // the first byte not handed out yet
    std::size_t scanned_ = 0;  // searched for a line feed up to here
    std::size_t chunkSize_ = 65536;
    bool eof_ = false;
    std::optional<std::string> longLineHead_;  // set while the rest of a too-long line is dropped
};

// A whole field as a number in the C locale: an optional sign, decimals, an exponent.
std::optional<float> arpaNumber(std::string_view field) {
    const char* first = field.data();
    const char* last = first + field.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return std::nullopt;
    }
    if (first == last) return std::nullopt;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// Standard files put blanks between the words of an n-gram and tabs around them; both separate.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > begin) fields.push_back(line.substr(begin, i - begin));
    }
}

// A NaN would sink every hypothesis that meets the word and +∞ would win every beam; −∞, which
// files write for <s>, is a real "never".
bool usableScore(float value) { return !std::isnan(value) && value != std::numeric_limits<float>::infinity(); }

// The back-off weight in natural logs: 0 without the field or when it is not a number; none
// when it is a number that no score may hold.
std::optional<float> backoffField(const std::vector<std::string_view>& fields, std::size_t index) {
    if (fields.size() <= index) return 0.0f;
    const auto value = arpaNumber(fields[index]);
    if (!value) return 0.0f;
    const float scaled = *value * ARPALanguageModel::log10ToNat;
    if (!usableScore(scaled)) return std::nullopt;
    return scaled;
}

}  // namespace

const AppLogger& ARPALanguageModel::logger() {
    static const AppLogger instance("ARPALanguageModel");
    return instance;
}

ARPALanguageModel ARPALanguageModel::load(const std::filesystem::path& from) {
    ARPALineReader reader(from);
    ARPALanguageModel model;
    std::string section;
    std::vector<std::string_view> fields;
    while (auto line = reader.nextLine()) {
        const std::string& text = line->text;
        if (!line->wellFormed) {
            logger().warning(std::string(kMalformedLine) + text);
            continue;
        }
        if (text.empty() || text.starts_with("\\data\\")) continue;
        if (text == "\\end\\") break;
        if (text.front() == '\\') {
            section = text;
            continue;
        }
        if (text.starts_with("ngram ")) continue;

        splitFields(text, fields);
        if (fields.empty()) continue;
        const auto malformed = [&] { logger().warning(std::string(kMalformedLine) + text); };
        const auto number = arpaNumber(fields.front());
        if (!number || !usableScore(*number * log10ToNat)) {
            malformed();
            continue;
        }
        Entry entry{*number * log10ToNat, 0.0f};
        if (section == "\\1-grams:" && fields.size() >= 2) {
            const std::optional<float> backoff = backoffField(fields, 2);
            if (!backoff) {
                malformed();
                continue;
            }
            entry.backoff = *backoff;
            model.unigrams.insert_or_assign(std::string(fields[1]), entry);
        } else if (section == "\\2-grams:" && fields.size() >= 3) {
            const std::optional<float> backoff = backoffField(fields, 3);
            if (!backoff) {
                malformed();
                continue;
            }
            entry.backoff = *backoff;
            auto context = model.bigrams.find(fields[1]);
            if (context == model.bigrams.end()) context = model.bigrams.try_emplace(std::string(fields[1])).first;
            context->second.insert_or_assign(std::string(fields[2]), entry);
        }
    }
    return model;
}

float ARPALanguageModel::score(std::string_view word, std::optional<std::string_view> prev) const {
    if (prev) {
        if (auto context = bigrams.find(*prev); context != bigrams.end()) {
            if (auto hit = context->second.find(word); hit != context->second.end()) return hit->second.logProb;
        }
    }
    float backoff = 0.0f;
    if (prev) {
        if (auto unigram = unigrams.find(*prev); unigram != unigrams.end()) backoff = unigram->second.backoff;
    }
    const auto unigram = unigrams.find(word);
    return backoff + (unigram != unigrams.end() ? unigram->second.logProb : unkLogProb);
}

}  // namespace coravox
