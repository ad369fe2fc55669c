/*
 * Works out which output names of a loaded speech model play which role, so a caller can feed
 * updated state back in without hard-coding every export's naming. Layer models get their names
 * either from a fixed scheme or from discovery, which matches declared output shapes, sorts the
 * matches by the numbers in their names and then checks the counts. The Mimi decoder goes through
 * a pairing step instead: it finds the audio output, records the state inputs' shapes, then gives
 * each state input an output by equal name or, failing that, by equal shape. When a check fails,
 * discovery throws an error that carries typed fields as well as finished text.
 */
#include "engine/tts-pocket/pocket_tts_model_keys.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/text/decimal.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

using KeysShape = std::vector<std::int64_t>;

// Roles are recognised by exact equality with these shapes, so a cache exported with 256 in place
// of 512 is not counted as a cache at all. The shapes differ from one another, which is why the
// order of the comparisons in discovery does not matter.
const KeysShape kKeysStackedCacheShape{2, 1, 512, 16, 64};
const KeysShape kKeysPositionShape{1};
const KeysShape kKeysTransformerShape{1, 1, 1024};
const KeysShape kKeysEosShape{1, 1, 1};
// The text for a missing audio output spells this shape out literally, so the two have to change
// together.
const KeysShape kKeysMimiAudioShape{1, 1, 1920};

// The pointer refers into the feature itself and stays usable only as long as the description
// does. Null means the feature declares no multi-array, which callers treat as having no role.
const KeysShape* keysDeclaredShape(const platform::ml::FeatureDescription& feature) {
    return feature.multiArrayConstraint ? &feature.multiArrayConstraint->shape : nullptr;
}

// Ascending by number, names without one last, ties by canonical name.
template <typename NumberOf>
void keysSortByNumber(std::vector<std::string>& names, NumberOf numberOf) {
    // The keys are computed once per name here, so the comparator doesn't parse and normalise
    // names again on every comparison.
    struct Keyed {
        std::int64_t number;
        std::string canonical;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (auto& name : names) {
        // Braced initialisers run left to right, so the number and the canonical form are read
        // before the name is moved away; moving the name first would leave them an emptied string.
        // A missing number becomes the largest value, which puts such names last, level with a
        // name that really ends in that number.
        keyed.push_back({numberOf(name).value_or(std::numeric_limits<std::int64_t>::max()),
                         platform::text::normalizedNFC(name), std::move(name)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.number != b.number) return a.number < b.number;
        // Names with equal canonical forms fall through to their raw bytes, so distinct names
        // never tie and the result doesn't depend on std::sort being unstable.
        if (a.canonical != b.canonical) return a.canonical < b.canonical;
        return a.name < b.name;
    });
    names.clear();
    for (auto& entry : keyed) names.push_back(std::move(entry.name));
}

// Gives "[1, 64, 3]" for {1, 64, 3} and "[]" for an empty shape.
std::string keysShapeText(const KeysShape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

const char* keysBoolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// Walks back over whole grapheme clusters while they are numeric, then parses what it passed. For
// "new_position12" the start moves from 14 to 12 and the run is "12".
std::optional<std::int64_t> trailingNumber(std::string_view name) {
    const auto clusters = platform::text::graphemeClusters(name);
    std::size_t start = clusters.size();
    while (start > 0 && platform::text::isNumber(clusters[start - 1].text)) --start;
    // Covers the empty name too, and guarantees that the run below has a first character to look
    // at.
    if (start == clusters.size()) return std::nullopt;
    std::string run;
    for (std::size_t i = start; i < clusters.size(); ++i) run += clusters[i].text;
    // A sign is no numeric character, so the run starts with one only if it is not ASCII digits.
    if (run.front() < '0' || run.front() > '9') return std::nullopt;
    return platform::text::signedDecimal(run);
}

// --- PocketTtsLayerKeys ---

PocketTtsLayerKeys::DiscoveryError::DiscoveryError(Kind kind, std::string modelName, std::int64_t first,
                                                   std::int64_t second, bool hasTransformer, bool hasEos)
    : kind_(kind), modelName_(std::move(modelName)), first_(first), second_(second), hasTransformer_(hasTransformer),
      hasEos_(hasEos) {
    // The switch reads the members because the constructor's name argument has already been moved
    // from. Building the text here lets what() hand out a stored string without allocating, as its
    // noexcept requires.
    switch (kind_) {
        case Kind::shapeMismatch:
            description_ = "PocketTTS layer-key discovery on " + modelName_ + ": expected " + std::to_string(first_) +
                           " cache outputs, found " + std::to_string(second_);
            break;
        case Kind::positionMismatch:
            description_ = "PocketTTS layer-key discovery on " + modelName_ + ": " + std::to_string(first_) +
                           " cache outputs but " + std::to_string(second_) + " position outputs";
            break;
        case Kind::missingFlowLMOutputs:
            description_ = "PocketTTS " + modelName_ + " missing flowlm outputs (transformer=" +
                           keysBoolText(hasTransformer_) + ", eos=" + keysBoolText(hasEos_) + ")";
            break;
    }
}

// The factories fix the fields their kind doesn't use to zero or false. Equality compares those
// fields as well, so two errors of one kind differ only by the values that matter to it.
PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::shapeMismatch(std::string modelName,
                                                                                     std::int64_t expectedLayers,
                                                                                     std::int64_t actualCaches) {
    return DiscoveryError(Kind::shapeMismatch, std::move(modelName), expectedLayers, actualCaches, false, false);
}

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::positionMismatch(std::string modelName,
                                                                                        std::int64_t cacheCount,
                                                                                        std::int64_t positionCount) {
    return DiscoveryError(Kind::positionMismatch, std::move(modelName), cacheCount, positionCount, false, false);
}

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::missingFlowLMOutputs(std::string modelName,
                                                                                            bool hasTransformer,
                                                                                            bool hasEos) {
    return DiscoveryError(Kind::missingFlowLMOutputs, std::move(modelName), 0, 0, hasTransformer, hasEos);
}

PocketTtsLayerKeys PocketTtsLayerKeys::named(std::int64_t layers, bool flowLM) {
    PocketTtsLayerKeys keys;
    // Created before the loop so that zero layers give an empty list, not an absent one; absent
    // would mean that keys and values share an output.
    keys.vCacheKeys.emplace();
    for (std::int64_t i = 0; i < layers; ++i) {
        const std::string index = std::to_string(i);
        keys.cacheKeys.push_back("new_k_cache" + index);
        keys.vCacheKeys->push_back("new_v_cache" + index);
        keys.positionKeys.push_back("new_position" + index);
    }
    if (flowLM) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "is_eos";
    }
    return keys;
}

PocketTtsLayerKeys PocketTtsLayerKeys::discover(const platform::ml::Model& model, bool flowLM,
                                                std::int64_t expectedLayers, const std::string& modelName) {
    return discover(model.modelDescription(), flowLM, expectedLayers, modelName);
}

// Collects outputs by shape, orders them, checks the counts and only then fills the result, so a
// failure never yields partial keys. The separate value-cache list stays unset here.
PocketTtsLayerKeys PocketTtsLayerKeys::discover(const platform::ml::ModelDescription& description, bool flowLM,
                                                std::int64_t expectedLayers, const std::string& modelName) {
    std::vector<std::string> caches;
    std::vector<std::string> positions;
    std::optional<std::string> transformer;
    std::optional<std::string> eos;
    for (const auto& [name, feature] : description.outputDescriptionsByName) {
        const KeysShape* shape = keysDeclaredShape(feature);
        if (shape == nullptr) continue;
        if (*shape == kKeysStackedCacheShape) {
            caches.push_back(name);
        } else if (*shape == kKeysPositionShape) {
            positions.push_back(name);
        } else if (*shape == kKeysTransformerShape) {
            // A later output of the same shape replaces an earlier one; unlike caches and
            // positions, this role and the next are not counted.
            transformer = name;
        } else if (*shape == kKeysEosShape) {
            eos = name;
        }
    }
    // Entry i of both lists has to belong to the same layer, and plain name order would not give
    // that: "new_cache_11_out" sorts before "new_cache_3_out" as text, while their layer indices
    // are 5 and 1. Caches use the number after the prefix, positions the one at the end.
    keysSortByNumber(caches, [](const std::string& name) { return cacheLayerIndex(name); });
    keysSortByNumber(positions, [](const std::string& name) { return trailingNumber(name); });

    const auto cacheCount = static_cast<std::int64_t>(caches.size());
    const auto positionCount = static_cast<std::int64_t>(positions.size());
    // The cache count is checked first, so a model with both counts wrong reports the caches. Past
    // this line the cache count equals the expected one, which is why the position error can quote
    // it.
    if (cacheCount != expectedLayers) throw DiscoveryError::shapeMismatch(modelName, expectedLayers, cacheCount);
    if (positionCount != expectedLayers) throw DiscoveryError::positionMismatch(modelName, cacheCount, positionCount);
    if (flowLM) {
        if (!transformer || !eos) {
            throw DiscoveryError::missingFlowLMOutputs(modelName, transformer.has_value(), eos.has_value());
        }
    } else {
        transformer.reset();
        eos.reset();
    }
    PocketTtsLayerKeys keys;
    keys.cacheKeys = std::move(caches);
    keys.positionKeys = std::move(positions);
    keys.transformerOut = std::move(transformer);
    keys.eosLogit = std::move(eos);
    return keys;
}

// For "new_cache_5_out7" the rest is "5_out7", the part before the underscore is 5, and (5 - 1) /
// 2 gives layer 2. The trailing 7 plays no part.
std::optional<std::int64_t> PocketTtsLayerKeys::cacheLayerIndex(std::string_view name) {
    constexpr std::string_view prefix = "new_cache_";
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = name.substr(prefix.size());
    const auto underscore = rest.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    // A sign is accepted, so "+5" reads as 5, while an empty part, as in "new_cache__x", gives
    // none.
    const auto number = platform::text::signedDecimal(rest.substr(0, underscore));
    if (!number) return std::nullopt;
    // Truncating division: layer i owns the outputs numbered 2i + 1 and 2i + 2.
    return (*number - 1) / 2;
}

// --- PocketTtsMimiKeys ---

PocketTtsMimiKeys::DiscoveryError::DiscoveryError(Kind kind, std::string name, std::vector<std::int64_t> shape)
    : kind_(kind), name_(std::move(name)), shape_(std::move(shape)) {
    switch (kind_) {
        case Kind::unmatchedStateInput:
            description_ = "PocketTTS Mimi decoder: no output of shape " + keysShapeText(shape_) + " for state input '" +
                           name_ + "'";
            break;
        case Kind::missingAudioOutput:
            description_ = "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output";
            break;
    }
}

PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::unmatchedStateInput(
    std::string name, std::vector<std::int64_t> shape) {
    return DiscoveryError(Kind::unmatchedStateInput, std::move(name), std::move(shape));
}

PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::missingAudioOutput() {
    return DiscoveryError(Kind::missingAudioOutput, {}, {});
}

// The order decides the pairing: inputs of one shape take that shape's outputs in this sequence,
// so moving an entry can connect a state to another output. The list is built on the first call
// and every caller shares it.
const std::vector<std::string>& PocketTtsMimiKeys::stateInputOrder() {
    static const std::vector<std::string> order{
        "upsample_partial", "attn0_cache",      "attn0_offset",     "attn1_cache",      "attn1_offset",
        "conv0_prev",       "conv0_first",      "convtr0_partial",  "res0_conv0_prev",  "res0_conv0_first",
        "res0_conv1_prev",  "res0_conv1_first", "convtr1_partial",  "res1_conv0_prev",  "res1_conv0_first",
        "res1_conv1_prev",  "res1_conv1_first", "convtr2_partial",  "res2_conv0_prev",  "res2_conv0_first",
        "res2_conv1_prev",  "res2_conv1_first", "conv_final_prev",  "conv_final_first",
    };
    return order;
}

PocketTtsMimiKeys PocketTtsMimiKeys::discover(const platform::ml::Model& model) {
    return discover(model.modelDescription());
}

// Pairs in two passes: outputs are first split into those named like an input and those grouped by
// shape, then the inputs are served in the fixed order.
PocketTtsMimiKeys PocketTtsMimiKeys::discover(const platform::ml::ModelDescription& description) {
    const auto& outputs = description.outputDescriptionsByName;
    std::optional<std::string> audio;
    for (const auto& [name, feature] : outputs) {
        const KeysShape* shape = keysDeclaredShape(feature);
        if (shape != nullptr && *shape == kKeysMimiAudioShape) {
            audio = name;
            // The first output of the audio shape wins, and any further one stays available as a
            // state output.
            break;
        }
    }
    if (!audio) throw DiscoveryError::missingAudioOutput();

    PocketTtsMimiKeys keys;
    keys.audioOutput = *audio;
    for (const auto& [name, feature] : description.inputDescriptionsByName) {
        if (name == "latent") continue;
        // Inputs outside the fixed order are recorded here as well, but they never receive a pair.
        if (const KeysShape* shape = keysDeclaredShape(feature)) keys.stateShapes.emplace(name, *shape);
    }

    std::map<std::string, std::string> sameName;  // input name → output name
    std::map<KeysShape, std::vector<std::string>> groups;
    for (const auto& [name, feature] : outputs) {
        if (name == keys.audioOutput) continue;
        // An output named like a recorded input is kept out of the shape groups, so no other input
        // can take it. The name alone decides this.
        if (!keys.stateShapes.empty() && keys.stateShapes.contains(name)) {
            sameName.emplace(name, name);
        } else if (const KeysShape* shape = keysDeclaredShape(feature)) {
            groups[*shape].push_back(name);
        }
    }
    for (auto& entry : groups) keysSortByNumber(entry.second, [](const std::string& name) { return trailingNumber(name); });
    // Each group hands out its outputs from the front.
    std::map<KeysShape, std::size_t> nextInGroup;

    for (const auto& input : stateInputOrder()) {
        const auto state = keys.stateShapes.find(input);
        // An input the model doesn't have is skipped without an error, so a decoder with fewer
        // states still gets a mapping.
        if (state == keys.stateShapes.end()) continue;
        if (const auto same = sameName.find(input); same != sameName.end()) {
            keys.stateMapping.push_back({input, same->second});
            continue;
        }
        const auto group = groups.find(state->second);
        // Indexing creates the position at zero the first time a shape is met. Same-name pairs
        // never get here, so they use up nothing from the group.
        std::size_t& next = nextInGroup[state->second];
        // Fails both when no output has the shape and when earlier inputs have taken them all.
        // With a single output "y" for two inputs, the first takes it and moves the position to 1,
        // which equals the group size for the second.
        if (group == groups.end() || next >= group->second.size()) {
            throw DiscoveryError::unmatchedStateInput(input, state->second);
        }
        keys.stateMapping.push_back({input, group->second[next]});
        ++next;
    }
    return keys;
}

}  // namespace coravox
