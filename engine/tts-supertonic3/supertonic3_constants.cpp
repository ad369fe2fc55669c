/*
 * Supplies the language tables and builds the errors of the Supertonic-3 family. Each static
 * factory creates an error with its kind, moves the arguments into the fields that kind uses, and
 * then calls describe() to turn them into the final message. That order matters, because the
 * message is composed once and not updated afterwards. The language table also feeds the message
 * for an unsupported language, so changing the table changes that text.
 */
#include "engine/tts-supertonic3/supertonic3_constants.h"

#include <utility>

namespace coravox {

namespace Supertonic3Constants {

const std::vector<std::string>& availableLanguages() {
    // A function-local static is built on the first call, with thread-safe initialization, so code
    // running during static initialization elsewhere can use it too. The returned reference stays
    // valid for later calls without copying. The sequence here is the one users see in the
    // unsupported language message.
    static const std::vector<std::string> languages{
        "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
        "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na",
    };
    return languages;
}

const std::set<std::string>& cjkLanguages() {
    // Both codes also appear in availableLanguages(). Being a std::set, it iterates as "ja", "ko"
    // whatever order is written here.
    static const std::set<std::string> languages{"ko", "ja"};
    return languages;
}

}  // namespace Supertonic3Constants

namespace {

// Formats {1, 8, 16} as "[1, 8, 16]" and an empty list as "[]", so a file with no dims still gives
// a readable message.
std::string supertonic3DimsText(const std::vector<std::int64_t>& dims) {
    std::string text = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(dims[i]);
    }
    return text + "]";
}

std::string supertonic3LanguageList() {
    std::string text;
    for (const std::string& code : Supertonic3Constants::availableLanguages()) {
        // Empty text marks the first entry, which works because no language code is itself empty.
        if (!text.empty()) text += ", ";
        text += code;
    }
    return text;
}

}  // namespace

// Sets nothing but the kind, so the description is empty until describe() has run. Being private,
// it leaves the factories as the way to create a new error.
Supertonic3Error::Supertonic3Error(Kind kind) : kind_(kind) {}

// Must run after the payload fields are filled, since it reads them. Storing the result lets
// what(), which is noexcept, hand out a pointer without building a string.
void Supertonic3Error::describe() {
    // There is no default branch: a Kind added without a case here would leave the description
    // empty.
    switch (kind_) {
        case Kind::modelFileNotFound:
            description_ = "Supertonic3 model file not found: " + name_;
            return;
        case Kind::corruptedModel:
            description_ = "Supertonic3 model appears corrupted: " + name_ + " (" + underlying_ + ")";
            return;
        case Kind::downloadFailed:
            description_ = "Supertonic3 download failed: " + text_;
            return;
        case Kind::unsupportedLanguage:
            // The rejected code is quoted exactly as the caller passed it, followed by the full
            // list, for example 'zh' and then "en, ko, ja" and so on.
            description_ = "Supertonic3 unsupported language '" + language_ + "'. Available: " + supertonic3LanguageList();
            return;
        case Kind::voiceStyleLoadFailed:
            description_ = "Supertonic3 voice style load failed at " + path_ + ": " + underlying_;
            return;
        case Kind::voiceStyleShapeMismatch:
            description_ = "Supertonic3 voice style " + component_ + " shape mismatch: expected " +
                           supertonic3DimsText(expectedDims_) + ", got " + supertonic3DimsText(gotDims_);
            return;
        case Kind::unicodeIndexerLoadFailed:
            description_ = "Supertonic3 unicode_indexer.json load failed: " + text_;
            return;
        case Kind::configLoadFailed:
            description_ = "Supertonic3 tts.json load failed: " + text_;
            return;
        case Kind::textTooLong:
            description_ = "Supertonic3 input chunk has " + std::to_string(charCount_) +
                           " chars; max chunk length is " + std::to_string(maxLength_) + ".";
            return;
        case Kind::inferenceFailed:
            description_ = "Supertonic3 " + stage_ + " inference failed: " + underlying_;
            return;
        case Kind::invalidTensorShape:
            description_ = "Supertonic3 " + stage_ + " tensor shape mismatch: expected " + expected_ + ", got " + got_;
            return;
        // This kind and emptyText carry no payload, so their messages are fixed.
        case Kind::notInitialized:
            description_ = "Supertonic3 manager has not been initialized. Call initialize() first.";
            return;
        case Kind::emptyText:
            description_ = "Supertonic3 received empty text after normalization.";
            return;
    }
}

// Parameters are taken by value and moved, here and in the other factories, so a caller passing a
// temporary string avoids a copy.
Supertonic3Error Supertonic3Error::modelFileNotFound(std::string name) {
    Supertonic3Error error(Kind::modelFileNotFound);
    error.name_ = std::move(name);
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::corruptedModel(std::string name, std::string underlying) {
    Supertonic3Error error(Kind::corruptedModel);
    error.name_ = std::move(name);
    error.underlying_ = std::move(underlying);
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::downloadFailed(std::string text) {
    Supertonic3Error error(Kind::downloadFailed);
    // The text_ field is shared with the unicode indexer and config failures; kind() tells which
    // one it belongs to.
    error.text_ = std::move(text);
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::unsupportedLanguage(std::string language) {
    Supertonic3Error error(Kind::unsupportedLanguage);
    error.language_ = std::move(language);
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::voiceStyleLoadFailed(std::string path, std::string underlying) {
    Supertonic3Error error(Kind::voiceStyleLoadFailed);
    error.path_ = std::move(path);
    error.underlying_ = std::move(underlying);
    error.describe();
    return error;
}

// Both vectors have the same type, so swapping the arguments would compile and merely produce a
// misleading message.
Supertonic3Error Supertonic3Error::voiceStyleShapeMismatch(std::string component, std::vector<std::int64_t> expected,
                                                           std::vector<std::int64_t> got) {
    Supertonic3Error error(Kind::voiceStyleShapeMismatch);
    error.component_ = std::move(component);
    error.expectedDims_ = std::move(expected);
    error.gotDims_ = std::move(got);
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::unicodeIndexerLoadFailed(std::string text) {
    Supertonic3Error error(Kind::unicodeIndexerLoadFailed);
    error.text_ = std::move(text);
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::configLoadFailed(std::string text) {
    Supertonic3Error error(Kind::configLoadFailed);
    error.text_ = std::move(text);
    error.describe();
    return error;
}

// The numbers are stored as given, without checking that the count exceeds the limit. The limit is
// a parameter because it differs by language: 57 or 70 characters.
Supertonic3Error Supertonic3Error::textTooLong(std::int64_t charCount, std::int64_t maxLength) {
    Supertonic3Error error(Kind::textTooLong);
    error.charCount_ = charCount;
    error.maxLength_ = maxLength;
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::inferenceFailed(std::string stage, std::string underlying) {
    Supertonic3Error error(Kind::inferenceFailed);
    error.stage_ = std::move(stage);
    error.underlying_ = std::move(underlying);
    error.describe();
    return error;
}

// Shapes arrive here as ready-made text, unlike the dims vectors of voiceStyleShapeMismatch, so
// the caller decides on their format.
Supertonic3Error Supertonic3Error::invalidTensorShape(std::string stage, std::string expected, std::string got) {
    Supertonic3Error error(Kind::invalidTensorShape);
    error.stage_ = std::move(stage);
    error.expected_ = std::move(expected);
    error.got_ = std::move(got);
    error.describe();
    return error;
}

// With no payload to fill, describe() can follow construction directly.
Supertonic3Error Supertonic3Error::notInitialized() {
    Supertonic3Error error(Kind::notInitialized);
    error.describe();
    return error;
}

Supertonic3Error Supertonic3Error::emptyText() {
    Supertonic3Error error(Kind::emptyText);
    error.describe();
    return error;
}

}  // namespace coravox
