/*
 * Errors are made by one static factory per kind, which forwards to the private constructor; that
 * stores kind and detail and derives the description from them. Callers branch on kind() and show
 * what().
 */
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace coravox {

// The one error of every Sortformer component (streaming and offline diarizers, models, cache
// updater). what() is the user-facing description: a fixed English prefix and the detail.
class SortformerError : public std::exception {
public:
    enum class Kind {
        modelLoadFailed,
        preprocessorFailed,
        inferenceFailed,
        invalidState,
        configurationError,
        insufficientChunkLength,
        insufficientPredsLength,
        notInitialized,
        invalidAudioData,
    };

    static SortformerError modelLoadFailed(std::string detail) { return {Kind::modelLoadFailed, std::move(detail)}; }
    static SortformerError preprocessorFailed(std::string detail) {
        return {Kind::preprocessorFailed, std::move(detail)};
    }
    static SortformerError inferenceFailed(std::string detail) { return {Kind::inferenceFailed, std::move(detail)}; }
    static SortformerError invalidState(std::string detail) { return {Kind::invalidState, std::move(detail)}; }
    static SortformerError configurationError(std::string detail) {
        return {Kind::configurationError, std::move(detail)};
    }
    static SortformerError insufficientChunkLength(std::string detail) {
        return {Kind::insufficientChunkLength, std::move(detail)};
    }
    static SortformerError insufficientPredsLength(std::string detail) {
        return {Kind::insufficientPredsLength, std::move(detail)};
    }
    // No detail to pass, so two such errors always compare equal.
    static SortformerError notInitialized() { return {Kind::notInitialized, {}}; }
    static SortformerError invalidAudioData() { return {Kind::invalidAudioData, {}}; }

    Kind kind() const { return kind_; }
    // The case's payload; empty for the two cases without one.
    const std::string& detail() const { return detail_; }
    // Never empty.
    const std::string& errorDescription() const { return description_; }
    // The pointer refers to this object's own string: it is valid only while the error lives and
    // is not assigned to.
    const char* what() const noexcept override { return description_.c_str(); }

    // The description is left out because kind and detail fully determine it.
    friend bool operator==(const SortformerError& a, const SortformerError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

private:
    // Must stay non-explicit: the factories return braced lists, which an explicit constructor
    // would reject.
    SortformerError(Kind kind, std::string detail);

    Kind kind_;
    std::string detail_;
    // Declared last because it is computed from the two members above.
    std::string description_;
};

}  // namespace coravox
