#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/raw_value_enum.h"

namespace coravox {

// The tag of one character in the segmenter's hidden Markov model; the raw value is the column
// of every table (rawValue, fromRaw<JiebaHmmState>, allCases<JiebaHmmState>).
enum class JiebaHmmState {
    begin,   // first character of a word of two or more characters (B)
    middle,  // inner character of such a word (M)
    end,     // last character of such a word (E)
    single,  // a word of one character (S)
};

template <>
struct RawValues<JiebaHmmState> {
    static constexpr std::array entries{
        RawEntry{JiebaHmmState::begin, 0},
        RawEntry{JiebaHmmState::middle, 1},
        RawEntry{JiebaHmmState::end, 2},
        RawEntry{JiebaHmmState::single, 3},
    };
};

// Start, transition and emission log probabilities of the segmenter. An immutable value: copies
// share storage. The fixed-size arrays hold the four-values-per-list invariant by type.
class MandarinJiebaHmmTables {
public:
    using Row = std::array<double, 4>;
    using Matrix = std::array<Row, 4>;
    // Character (one grapheme, UTF-8) to its emission log probabilities, indexed by raw value.
    using EmissionMap = std::unordered_map<std::string, Row>;

    // The score of a character without an emission entry, in all four states.
    static constexpr double unknownCharLogProb = -3.14e38;

    inline static const char* const startFileName = "jieba_hmm_start.bin";
    inline static const char* const transFileName = "jieba_hmm_trans.bin";
    inline static const char* const emitFileName = "jieba_hmm_emit.bin";

    // Why a set of table files cannot be parsed.
    class LoadError : public std::exception {
    public:
        enum class Kind { truncated, wrongSize };

        static LoadError truncated(std::string name);
        static LoadError wrongSize(std::string name, long long expected, long long actual);

        Kind kind() const { return kind_; }
        const std::string& name() const { return name_; }
        long long expected() const { return expected_; }  // wrongSize only
        long long actual() const { return actual_; }      // wrongSize only

        // "Jieba HMM table <name> is truncated" or
        // "Jieba HMM table <name> has size <actual> bytes, expected <expected>".
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        LoadError(Kind kind, std::string name, long long expected, long long actual);
        Kind kind_;
        std::string name_;
        long long expected_ = 0;
        long long actual_ = 0;
        std::string description_;
    };

    // The three files' contents.
    struct Encoded {
        std::string start;
        std::string trans;
        std::string emit;
    };

    // From ready values; emission lists are taken unchanged. Canonically equivalent keys count
    // as one character (which of them is kept is unspecified).
    MandarinJiebaHmmTables(Row start, Matrix trans, EmissionMap emit);

    // Parses the three files' bytes (see the file format in the .cpp). Throws LoadError.
    MandarinJiebaHmmTables(std::string_view startData, std::string_view transData, std::string_view emitData);

    // Reads the start, transition and emission files of `directory` in that order, each whole,
    // then parses them. A read failure is passed on as platform::FileError; a bad file throws
    // LoadError.
    static MandarinJiebaHmmTables load(const std::filesystem::path& directory);

    // The three buffers in the file format; emission entries in ascending scalar order.
    Encoded encoded() const;

    const Row& start() const { return storage_->start; }
    const Matrix& trans() const { return storage_->trans; }
    const EmissionMap& emit() const { return storage_->emit; }

    // The emission list of one character (canonically equivalent forms match); null when the
    // character has no entry.
    const Row* emission(std::string_view character) const;

private:
    struct Storage {
        Row start{};
        Matrix trans{};
        EmissionMap emit;
        // NFC form of each key to its entry in `emit` (nodes of `emit` never move).
        std::unordered_map<std::string, Row*> byCanonicalForm;
    };
    static std::shared_ptr<Storage> makeStorage(Row start, Matrix trans);
    static void index(Storage& storage);
    std::shared_ptr<const Storage> storage_;
};

// Splits a run of text into words with the four-state model's most probable tag sequence.
// Immutable; safe to use from any number of threads.
struct MandarinJiebaHmm {
    MandarinJiebaHmmTables tables;

    // The words of `text` (UTF-8), in order; joined they give back `text` exactly (ill-formed
    // UTF-8 comes back repaired, as U+FFFD). Every character counts, whatever its script.
    // Never fails.
    std::vector<std::string> segment(std::string_view text) const;
};

}  // namespace coravox
