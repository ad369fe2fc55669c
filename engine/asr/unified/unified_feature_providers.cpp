/*
 * Packs the input arrays of one encoder, decoder or joint call into a feature map keyed by name,
 * and hands them back through named accessors. Each constructor fills the base class's dictionary
 * under the UnifiedFeatureNames constants, and the accessors look up the same constants, so the
 * map is the only storage and a name must change on both sides at once.
 */
#include "engine/asr/unified/unified_feature_providers.h"

#include <string>
#include <utility>

namespace coravox {

namespace {

using platform::ml::FeatureMap;
using platform::ml::MultiArray;

// Neither the lookup result nor the array pointer is checked, so the name must be one that the
// provider's constructor inserted with an array value. Every accessor below keeps to that.
const MultiArray& held(const platform::ml::DictionaryFeatureProvider& provider, std::string_view name) {
    return *provider.dictionary().find(name)->second.multiArrayPointer();
}

}  // namespace

UnifiedEncoderFeatureProvider::UnifiedEncoderFeatureProvider(MultiArray mel, MultiArray melLength)
    : DictionaryFeatureProvider(FeatureMap{{std::string(UnifiedFeatureNames::mel), std::move(mel)},
                                           {std::string(UnifiedFeatureNames::melLength), std::move(melLength)}}) {}

const MultiArray& UnifiedEncoderFeatureProvider::mel() const { return held(*this, UnifiedFeatureNames::mel); }
const MultiArray& UnifiedEncoderFeatureProvider::melLength() const {
    return held(*this, UnifiedFeatureNames::melLength);
}

// All four parameters have one type, so swapped arguments still compile. hIn and cIn share a shape
// as well, so a mix-up of those two would not show as a shape error either.
UnifiedDecoderFeatureProvider::UnifiedDecoderFeatureProvider(MultiArray targets, MultiArray targetLength, MultiArray hIn,
                                                             MultiArray cIn)
    : DictionaryFeatureProvider(FeatureMap{{std::string(UnifiedFeatureNames::targets), std::move(targets)},
                                           {std::string(UnifiedFeatureNames::targetLength), std::move(targetLength)},
                                           {std::string(UnifiedFeatureNames::hIn), std::move(hIn)},
                                           {std::string(UnifiedFeatureNames::cIn), std::move(cIn)}}) {}

const MultiArray& UnifiedDecoderFeatureProvider::hIn() const { return held(*this, UnifiedFeatureNames::hIn); }
const MultiArray& UnifiedDecoderFeatureProvider::cIn() const { return held(*this, UnifiedFeatureNames::cIn); }
const MultiArray& UnifiedDecoderFeatureProvider::targets() const { return held(*this, UnifiedFeatureNames::targets); }
const MultiArray& UnifiedDecoderFeatureProvider::targetLength() const {
    return held(*this, UnifiedFeatureNames::targetLength);
}

// The encoder frame comes first, the decoder output second; the decoder reuses one encoderStep
// array for every symbol tried on the same frame.
UnifiedJointDecisionFeatureProvider::UnifiedJointDecisionFeatureProvider(MultiArray encoderStep, MultiArray decoderStep)
    : DictionaryFeatureProvider(FeatureMap{{std::string(UnifiedFeatureNames::encoderStep), std::move(encoderStep)},
                                           {std::string(UnifiedFeatureNames::decoderStep), std::move(decoderStep)}}) {}

const MultiArray& UnifiedJointDecisionFeatureProvider::encoderStep() const {
    return held(*this, UnifiedFeatureNames::encoderStep);
}
const MultiArray& UnifiedJointDecisionFeatureProvider::decoderStep() const {
    return held(*this, UnifiedFeatureNames::decoderStep);
}

}  // namespace coravox
