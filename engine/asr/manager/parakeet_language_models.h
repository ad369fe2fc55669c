/*
 * Turns a language chosen at compile time into a set of loaded Parakeet models. The static members
 * of a configuration type are copied into a plain description value, and the functions in
 * ParakeetLanguageModelLoading work from that value, so they need no template.
 * ParakeetLanguageModels is a thin typed front over them: a call builds the description afresh,
 * passes it on and, when loading, moves the returned set into its own fields. The template keeps
 * no state between calls, so the folder is what links a download to a later load.
 */
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/asr/manager/asr_models.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// Describes one language's Parakeet set through static members.
template <class L>
concept ParakeetLanguageModelConfig = requires {
    { L::blankId } -> std::convertible_to<std::int64_t>;
    { L::repo } -> std::convertible_to<Repo>;
    { L::displayName } -> std::convertible_to<std::string_view>;
    { L::logCategory } -> std::convertible_to<std::string_view>;
    { L::preprocessorFile } -> std::convertible_to<std::string_view>;
    { L::encoderFile } -> std::convertible_to<std::string_view>;
    { L::decoderFile } -> std::convertible_to<std::string_view>;
    { L::vocabularyFile } -> std::convertible_to<std::string_view>;
    { L::jointFile } -> std::convertible_to<std::optional<std::string_view>>;
    { L::hasInt8Encoder } -> std::convertible_to<bool>;
    { L::fp32EncoderFile } -> std::convertible_to<std::optional<std::string_view>>;
};

// A configuration's values at run time, so that the work is done once for every language.
struct ParakeetLanguageModelDescription {
    // of() fills these fields by position, so their order has to match its return list. Two
    // neighbouring strings swapped in only one of the two places would still compile.
    std::int64_t blankId = 0;
    Repo repo = Repo::parakeetV3;
    std::string displayName;
    std::string logCategory;
    std::string preprocessorFile;
    std::string encoderFile;
    std::string decoderFile;
    std::string vocabularyFile;
    std::optional<std::string> jointFile;
    bool hasInt8Encoder = false;
    std::optional<std::string> fp32EncoderFile;

    template <ParakeetLanguageModelConfig L>
    static ParakeetLanguageModelDescription of() {
        // Taking an optional lets L declare either a plain name or an optional one. nullopt stays
        // nullopt, so an absent joint or fp32 file is never confused with an empty name.
        const auto text = [](std::optional<std::string_view> value) {
            return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
        };
        // The concept asks only that the members convert, so each is converted here to its field's
        // own type. The names are copied into strings, which leaves the description independent of
        // whatever storage L's views point to.
        return {static_cast<std::int64_t>(L::blankId), L::repo, std::string(L::displayName),
                std::string(L::logCategory), std::string(L::preprocessorFile), std::string(L::encoderFile),
                std::string(L::decoderFile), std::string(L::vocabularyFile), text(L::jointFile),
                static_cast<bool>(L::hasInt8Encoder), text(L::fp32EncoderFile)};
    }

    // The encoder file to use and its label in the load log ("int8", "fp32" or "default").
    struct EncoderChoice {
        std::string file;
        std::string label;
    };
    // The flag matters only with hasInt8Encoder. Then true gives encoderFile as "int8" and false
    // gives fp32EncoderFile as "fp32". With no fp32 file, false falls back to encoderFile but
    // keeps the label "fp32", so the label tells what was asked for.
    EncoderChoice encoder(bool useInt8Encoder) const;
};

// The models of one language's set, whatever the configuration.
struct ParakeetLanguageModelSet {
    std::shared_ptr<platform::ml::Model> preprocessor;
    std::shared_ptr<platform::ml::Model> encoder;
    std::shared_ptr<platform::ml::Model> decoder;
    std::shared_ptr<platform::ml::Model> joint;  // none without a joint file
    // The configuration in use: the caller's, or AsrModels::defaultConfiguration() when none was
    // given.
    platform::ml::ModelConfiguration configuration;
    TokenVocabulary vocabulary;
    std::int64_t blankId = 0;
};

namespace ParakeetLanguageModelLoading {
ParakeetLanguageModelSet load(const ParakeetLanguageModelDescription& description, const std::filesystem::path& folder,
                              bool useInt8Encoder, const std::optional<platform::ml::ModelConfiguration>& configuration,
                              const ProgressHandler& progressHandler, const ModelHub::TransferContext& context);
// Returns the folder to hand to load(). A complete folder is left as it is unless force is set,
// which removes it first. downloadBothEncoders asks for both encoders whatever useInt8Encoder
// says.
std::filesystem::path download(const ParakeetLanguageModelDescription& description, const std::optional<std::filesystem::path>& folder,
                               bool useInt8Encoder, bool downloadBothEncoders, bool force,
                               const ProgressHandler& progressHandler, const ModelHub::TransferContext& context);
// Where the description names two encoders, either one is enough. The vocabulary is required, and
// so is the joint if the description has one.
bool modelsExist(const ParakeetLanguageModelDescription& description, const std::filesystem::path& folder);
// modelNotFound("vocab.json", location) when missing; loadingFailed for any other content.
TokenVocabulary loadVocabulary(const ParakeetLanguageModelDescription& description, const std::filesystem::path& folder);
std::filesystem::path defaultCacheDirectory(const ParakeetLanguageModelDescription& description);
}  // namespace ParakeetLanguageModelLoading

// A loaded Parakeet set of the language L describes; copies share the models.
template <ParakeetLanguageModelConfig L>
struct ParakeetLanguageModels {
    std::shared_ptr<platform::ml::Model> preprocessor;
    std::shared_ptr<platform::ml::Model> encoder;  // the int8 or the fp32 one, as chosen
    std::shared_ptr<platform::ml::Model> decoder;
    std::shared_ptr<platform::ml::Model> joint;  // none when L has no joint
    platform::ml::ModelConfiguration configuration;
    TokenVocabulary vocabulary;
    // Starts at L's constant, so a value built without load() already has the right blank id.
    std::int64_t blankId = L::blankId;

    static ParakeetLanguageModels load(const std::filesystem::path& folder, bool useInt8Encoder = true,
                                       const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                                       const ProgressHandler& progressHandler = {},
                                       const ModelHub::TransferContext& context = {}) {
        ParakeetLanguageModelSet set = ParakeetLanguageModelLoading::load(
            ParakeetLanguageModelDescription::of<L>(), folder, useInt8Encoder, configuration, progressHandler, context);
        // Listed in field order. The set is a local about to end, so the pointers and the
        // vocabulary can be moved out of it.
        return {std::move(set.preprocessor), std::move(set.encoder), std::move(set.decoder), std::move(set.joint),
                set.configuration, std::move(set.vocabulary), set.blankId};
    }

    static std::filesystem::path download(const std::optional<std::filesystem::path>& folder = std::nullopt,
                                          bool useInt8Encoder = true, bool downloadBothEncoders = false,
                                          bool force = false, const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {}) {
        return ParakeetLanguageModelLoading::download(ParakeetLanguageModelDescription::of<L>(), folder, useInt8Encoder,
                                                      downloadBothEncoders, force, progressHandler, context);
    }

    static ParakeetLanguageModels downloadAndLoad(
        const std::optional<std::filesystem::path>& folder = std::nullopt, bool useInt8Encoder = true,
        const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {}) {
        // Both false flags mean that only the chosen encoder is asked for and a complete folder is
        // reused. To refresh a folder, call download() with force and then load().
        const std::filesystem::path where = download(folder, useInt8Encoder, false, false, progressHandler, context);
        // Loads from the path download() returned, because folder may be empty here.
        // useInt8Encoder has to be the same in both steps, or load() could want an encoder that
        // was not asked for.
        return load(where, useInt8Encoder, configuration, progressHandler, context);
    }

    // Does not depend on L.
    static platform::ml::ModelConfiguration defaultConfiguration() { return AsrModels::defaultConfiguration(); }

    static std::filesystem::path defaultCacheDirectory() {
        return ParakeetLanguageModelLoading::defaultCacheDirectory(ParakeetLanguageModelDescription::of<L>());
    }

    static bool modelsExist(const std::filesystem::path& folder) {
        return ParakeetLanguageModelLoading::modelsExist(ParakeetLanguageModelDescription::of<L>(), folder);
    }
};

}  // namespace coravox
