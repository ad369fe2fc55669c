/*
 * Runs a prediction around the backend's evaluate: inputs are checked against the model's
 * description, outputs are collected by index, and the finished result is handed out as a feature
 * provider. The context links three parallel things by output index: the declared slots, the
 * result's values and the caller's backings. The backend fills outputs through makeOutput or
 * setOutput, and run then settles what is missing or landed outside its backing. A PredictionReuse
 * lets a later call refill an earlier result, and a ModelState carries buffers from one prediction
 * to the next under its own lock.
 */
#include "platform/ml/model.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/ml/ml_error.h"

namespace platform::ml {

namespace {

// The caller must have checked that the shapes match, as the count comes from the source alone. A
// raw copy needs the same element type, the same strides and a source without gaps; otherwise
// elements go one by one through value and setValue.
void copyElements(const MultiArray& source, MultiArray& destination) {
    if (source.dataType() == destination.dataType() && source.strides() == destination.strides() &&
        source.isContiguous()) {
        std::memcpy(destination.dataPointer(), source.dataPointer(), source.bytes().size());
        return;
    }
    for (std::size_t i = 0; i < source.count(); ++i) destination.setValue(i, source.value(i));
}

// Puts the array into the result's slot and returns a handle on the same array, so what the
// backend writes through it shows up in the result.
MultiArray keep(std::optional<FeatureValue>& slot, const MultiArray& array) {
    // A reused result often holds the very backing already: no new handle for it.
    const MultiArray* held = slot ? slot->multiArrayPointer() : nullptr;
    if (!held || !held->isSameArray(array)) slot.emplace(array);
    return array;
}

// Feature names and shapes are short: comparing them in place beats a call to the library. Most
// names that differ differ in length or in their first letter.
[[gnu::always_inline]] inline bool sameName(std::string_view name, std::string_view key) {
    const std::size_t size = key.size();
    if (name.size() != size) return false;
    // Must come before the look at the first letter, which an empty name does not have.
    if (size == 0) return true;
    if (name[0] != key[0]) return false;
    std::size_t i = 0;
    // Compares eight bytes at a time, then the remainder singly: an 11-byte name takes one block
    // and three bytes. memcpy is used because the text may start at any address.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, name.data() + i, 8);
        std::memcpy(&b, key.data() + i, 8);
        if (a != b) return false;
    }
    for (; i < size; ++i) {
        if (name[i] != key[i]) return false;
    }
    return true;
}

// Orders as std::string does, by unsigned bytes and then by length, so "out" comes before "out2".
// The pairing walk in PredictionContext relies on this being the order of the maps.
bool nameBefore(std::string_view name, std::string_view key) {
    const std::size_t common = std::min(name.size(), key.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (name[i] != key[i]) return static_cast<unsigned char>(name[i]) < static_cast<unsigned char>(key[i]);
    }
    return name.size() < key.size();
}

bool sameShape(std::span<const std::int64_t> a, std::span<const std::int64_t> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The outputs of one prediction, by the model's output index; a slot without a value is an
// optional output the model did not produce.
class PredictionResult final : public FeatureProvider {
public:
    // Up to eight values are constructed by hand in the inline bytes; a larger count goes to the
    // vector. Either way values_ is the view that the other methods use.
    explicit PredictionResult(std::shared_ptr<const std::vector<std::string>> names) : names_(std::move(names)) {
        const std::size_t count = names_->size();
        if (count <= kInlineValues) {
            values_ = std::span<Value>(reinterpret_cast<Value*>(inlineValues_), count);
            std::uninitialized_value_construct(values_.begin(), values_.end());
        } else {
            extraValues_.resize(count);
            values_ = extraValues_;
        }
    }
    ~PredictionResult() override {
        // An empty vector means that the values sit in the inline bytes, whose destructors nobody
        // else runs. The vector destroys its own elements.
        if (extraValues_.empty()) std::destroy(values_.begin(), values_.end());
    }
    // values_ may point into this very object, so a memberwise copy would refer to the storage of
    // the original.
    PredictionResult(const PredictionResult&) = delete;
    PredictionResult& operator=(const PredictionResult&) = delete;

    std::span<std::optional<FeatureValue>> values() { return values_; }

    std::set<std::string> featureNames() const override {
        std::set<std::string> names;
        for (std::size_t i = 0; i < values_.size(); ++i) {
            // The names come in the sorted order of the model's map, so the hint at the end makes
            // each insertion cheap.
            if (values_[i]) names.insert(names.end(), (*names_)[i]);
        }
        return names;
    }
    std::optional<FeatureValue> featureValue(std::string_view name) const override {
        if (const FeatureValue* value = heldFeatureValue(name)) return *value;
        return std::nullopt;
    }
    const FeatureValue* heldFeatureValue(std::string_view name) const override {
        const std::vector<std::string>& names = *names_;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A declared output without a value gives null, just like an unknown name.
            if (sameName(names[i], name)) return values_[i] ? &*values_[i] : nullptr;
        }
        return nullptr;
    }

private:
    using Value = std::optional<FeatureValue>;
    static constexpr std::size_t kInlineValues = 8;

    // Shared with the model, so a result can still answer by name after the model is gone.
    std::shared_ptr<const std::vector<std::string>> names_;
    // Most models have a handful of outputs: their values live in this room, so a result is one
    // allocation.
    alignas(Value) std::byte inlineValues_[kInlineValues * sizeof(Value)];
    // Stays empty while the inline room is in use; the destructor tells the two cases apart by
    // that.
    std::vector<Value> extraValues_;
    std::span<Value> values_;
};

}  // namespace

// Ties a kept result to one model. Models are told apart by the address of their name list, and
// holding that list here keeps the address from being taken by a later model's list.
struct PredictionReuse::Entry {
    std::shared_ptr<const std::vector<std::string>> outputNames;  // the model's, which it is for
    std::shared_ptr<FeatureProvider> result;                    // a PredictionResult
};

// Constructor and destructor are defined after Entry, because destroying the owned entries needs
// the complete type.
PredictionReuse::PredictionReuse() = default;
PredictionReuse::~PredictionReuse() = default;
// A copy starts without entries. Sharing them would give each result a second holder, and run
// refills a result only when the reuse alone holds it.
PredictionReuse::PredictionReuse(const PredictionReuse&) {}
PredictionReuse& PredictionReuse::operator=(const PredictionReuse& other) {
    // Assignment takes nothing from the other object and forgets what this one kept;
    // self-assignment leaves the entries alone.
    if (this != &other) entries_.clear();
    return *this;
}
PredictionReuse::PredictionReuse(PredictionReuse&&) noexcept = default;
PredictionReuse& PredictionReuse::operator=(PredictionReuse&&) noexcept = default;

std::set<std::string> ModelState::stateNames() const {
    std::set<std::string> names;
    for (const auto& [name, buffer] : buffers_) names.insert(name);
    return names;
}

MultiArray ModelState::multiArray(std::string_view stateName) const {
    auto it = buffers_.find(stateName);
    if (it == buffers_.end()) {
        throw MLError(MLError::Kind::stateUnavailable, "the model has no state \"" + std::string(stateName) + "\"");
    }
    // Hands out the buffer itself, not a copy of its elements, so writing through it changes the
    // state.
    return it->second;
}

// slots and values must be parallel, with one value per slot. The context keeps pointers into
// values and into the backings of options, so both must outlive it.
PredictionContext::PredictionContext(std::span<const OutputSlot> slots, std::span<std::optional<FeatureValue>> values,
                                     const PredictionOptions& options) {
    if (slots.size() <= kInlineOutputs) {
        outputs_ = std::span<Output>(reinterpret_cast<Output*>(inlineOutputs_), slots.size());
        std::uninitialized_value_construct(outputs_.begin(), outputs_.end());
    } else {
        extraOutputs_.resize(slots.size());
        outputs_ = extraOutputs_;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        outputs_[i].name = slots[i].name;
        outputs_[i].description = slots[i].description;
        outputs_[i].value = &values[i];
    }
    // Both lists are sorted by name: one walk pairs them.
    std::size_t index = 0;
    // With slots a, b, c and backings b, c, the index moves to 1 for b, is tried there again for
    // c, and moves to 2. It never goes back, which is why both orders must agree.
    for (const auto& [name, backing] : options.outputBackings) {
        // Backings usually name the outputs in turn: the equal name is tried first.
        while (index < slots.size() && !sameName(slots[index].name, name) && nameBefore(slots[index].name, name)) {
            ++index;
        }
        // The walk stopped at the end or at a name that sorts later, so no output has this name.
        if (index == slots.size() || !sameName(slots[index].name, name)) {
            throw MLError(MLError::Kind::invalidOutputBacking,
                          "an output backing for \"" + name + "\", which is not an output of the model");
        }
        // A fixed output shape is known before running: refuse a misfit early.
        if (slots[index].hasFixedShape && !sameShape(backing.shape(), slots[index].fixedShape)) {
            throw MLError(MLError::Kind::invalidOutputBacking,
                          "the output backing of \"" + name + "\" has shape " + describeShape(backing.shape()) +
                              ", the output has " + describeShape(slots[index].description->multiArrayConstraint->shape));
        }
        outputs_[index].backing = &backing;
    }
}

PredictionContext::~PredictionContext() {
    // Same rule as in PredictionResult: an empty vector means that the outputs were constructed by
    // hand in the inline room.
    if (extraOutputs_.empty()) std::destroy(outputs_.begin(), outputs_.end());
}

PredictionContext::Output& PredictionContext::declared(std::string_view name) {
    // A handful of outputs: a walk that compares lengths first beats a search.
    for (Output& output : outputs_) {
        if (sameName(output.name, name)) return output;
    }
    throw MLError(MLError::Kind::predictionFailed,
                  "the model produced \"" + std::string(name) + "\", which it does not declare as an output");
}

// Gives the backing if the output can be written straight into it, and null if there is none or
// its element type differs. A differing type is no error: the backend gets a new array, and run
// converts its elements into the backing later. A wrong shape throws.
const MultiArray* PredictionContext::reusableBacking(const Output& output, std::span<const std::int64_t> shape,
                                                     MultiArrayDataType dataType) {
    const MultiArray* backing = output.backing;
    if (!backing) return nullptr;
    if (!sameShape(backing->shape(), shape)) {
        throw MLError(MLError::Kind::invalidOutputBacking,
                      "the output backing of \"" + std::string(output.name) + "\" has shape " + describeShape(backing->shape()) +
                          ", the output has " + describeShape(MultiArray::Shape(shape.begin(), shape.end())));
    }
    return backing->dataType() == dataType ? backing : nullptr;
}

MultiArray PredictionContext::makeOutput(std::string_view name, MultiArray::Shape shape, MultiArrayDataType dataType) {
    Output& output = declared(name);
    // The flag, not the presence of a value, tells run that the output was made, as a reused slot
    // may still hold an old value.
    output.produced = true;
    if (const MultiArray* backing = reusableBacking(output, shape, dataType)) return keep(*output.value, *backing);
    return keep(*output.value, MultiArray(std::move(shape), dataType));
}

// Takes the dimensions as a braced list and builds a Shape only when a new array is needed, so a
// fitting backing costs no copy of the shape.
MultiArray PredictionContext::makeOutput(std::string_view name, std::initializer_list<std::int64_t> shape,
                                         MultiArrayDataType dataType) {
    Output& output = declared(name);
    output.produced = true;
    const std::span<const std::int64_t> dimensions(shape.begin(), shape.size());
    if (const MultiArray* backing = reusableBacking(output, dimensions, dataType)) return keep(*output.value, *backing);
    return keep(*output.value, MultiArray(MultiArray::Shape(shape), dataType));
}

// Takes a value that was made elsewhere without looking at the backing; run checks it and copies
// it over afterwards.
void PredictionContext::setOutput(std::string_view name, FeatureValue value) {
    Output& output = declared(name);
    *output.value = std::move(value);
    output.produced = true;
}

Model::Model(ModelDescription description, ModelConfiguration configuration)
    : description_(std::move(description)), configuration_(configuration) {
    auto names = std::make_shared<std::vector<std::string>>();
    // The slots point into the member description_, not into the moved-from parameter, so its maps
    // must not change while the slots are in use.
    for (const auto& [name, input] : description_.inputDescriptionsByName) inputSlots_.push_back({name, &input});
    for (const auto& [name, output] : description_.outputDescriptionsByName) {
        const auto& constraint = output.multiArrayConstraint;
        // Only a shape with no alternatives can be compared with a backing before the model runs.
        // For other outputs the check waits until the real shape is known.
        const bool fixedShape = constraint && constraint->hasFixedShape() &&
                                constraint->shapeConstraint.type == ShapeConstraintType::unspecified;
        std::span<const std::int64_t> shape;
        if (fixedShape) shape = constraint->shape;
        outputSlots_.push_back({name, &output, shape, fixedShape});
        names->push_back(name);
    }
    // Published as a const list once complete; results and reuse entries share it, and its address
    // identifies the model to a PredictionReuse.
    outputNames_ = std::move(names);
}

// Walks the model's declared inputs and throws at the first misfit; extra features in the provider
// are not looked at.
void Model::checkInput(const FeatureProvider& input) const {
    for (const auto& [key, descriptionPointer] : inputSlots_) {
        const std::string_view name = key;
        const FeatureDescription& description = *descriptionPointer;
        // Owns a value made on request for this round of the loop, as the pointer below may refer
        // to it.
        std::optional<FeatureValue> made;
        const FeatureValue* value = input.findFeatureValue(name, made);
        if (!value) {
            if (description.isOptional) continue;
            throw MLError(MLError::Kind::invalidInput, "the required input \"" + std::string(name) + "\" is missing");
        }
        if (value->type() != description.type) {
            throw MLError(MLError::Kind::invalidInput, "the input \"" + std::string(name) + "\" is a " +
                                                           std::string(featureTypeName(value->type())) +
                                                           ", the model expects a " +
                                                           std::string(featureTypeName(description.type)));
        }
        const MultiArray* array = value->multiArrayPointer();
        // Numbers and texts are done once their type matches, as are arrays that are declared
        // without a constraint.
        if (!description.multiArrayConstraint || !array) continue;
        // A backend reads the bytes as the declared type: an int32 length handed over as float32
        // would be misread, not converted.
        if (array->dataType() != description.multiArrayConstraint->dataType) {
            throw MLError(MLError::Kind::invalidInput,
                          "the input \"" + std::string(name) + "\" is declared " +
                              std::string(dataTypeName(description.multiArrayConstraint->dataType)) + " but was given " +
                              std::string(dataTypeName(array->dataType())));
        }
        if (!description.multiArrayConstraint->allows(array->shape())) {
            throw MLError(MLError::Kind::invalidInput, "the input \"" + std::string(name) + "\" has shape " +
                                                           describeShape(array->shape()) +
                                                           ", which the model does not accept");
        }
    }
}

// Checks the input, picks a new or reused result, lets evaluate fill it, then goes over the
// outputs for missing values and backings. A null state means a stateless call, and a null reuse
// means that the result is new.
std::shared_ptr<FeatureProvider> Model::run(const FeatureProvider& input, ModelState* state,
                                            const PredictionOptions& options, PredictionReuse* reuse) const {
    PredictionReuse::Entry* entry = nullptr;
    if (reuse) {
        for (const auto& candidate : reuse->entries_) {
            if (candidate->outputNames == outputNames_) entry = candidate.get();
        }
        // The first prediction of this model with this reuse adds an entry; one reuse can thus
        // serve several models.
        if (!entry) {
            auto made = std::make_unique<PredictionReuse::Entry>();
            made->outputNames = outputNames_;
            entry = reuse->entries_.emplace_back(std::move(made)).get();
        }
    }
    // Done before a result is chosen, so an unfit input leaves the previous result as it was.
    checkInput(input);
    // The outputs are written into the result as they are made; a failure drops it whole. The
    // previous result is filled anew once nobody but the reuse holds it.
    std::shared_ptr<PredictionResult> result;
    // A count of 1 means that the reuse is the sole holder. If a caller still keeps the last
    // result, the count is at least 2 and a new one is made, so the caller's outputs do not
    // change.
    if (entry && entry->result && entry->result.use_count() == 1) {
        // The last other holder let go with a release; what it read comes before what we write.
        std::atomic_thread_fence(std::memory_order_acquire);
        result = std::static_pointer_cast<PredictionResult>(entry->result);
    } else {
        result = std::make_shared<PredictionResult>(outputNames_);
        // Replaces the kept result; the old one lives on with whoever still holds it.
        if (entry) entry->result = result;
    }
    PredictionContext context(outputSlots_, result->values(), options);
    evaluate(input, state, context);

    for (std::size_t index = 0; index < context.outputs_.size(); ++index) {
        auto& output = context.outputs_[index];
        const std::string_view name = output.name;
        std::optional<FeatureValue>& value = *output.value;
        if (!output.produced) {
            // What a reused slot still holds is the last prediction's.
            value.reset();
            // A missing optional output leaves its slot empty, and the result then does not list
            // its name.
            if (output.description->isOptional) continue;
            throw MLError(MLError::Kind::predictionFailed, "the model produced no value for \"" + std::string(name) + "\"");
        }
        // An output computed elsewhere still lands in the caller's backing.
        if (output.backing) {
            const MultiArray* produced = value->multiArrayPointer();
            if (!produced) {
                throw MLError(MLError::Kind::invalidOutputBacking,
                              "the output \"" + std::string(name) + "\" is not a multi-array but has a backing");
            }
            // If makeOutput handed out the backing, the values are already in place and nothing is
            // copied.
            if (!produced->isSameArray(*output.backing)) {
                // Needed for arrays given through setOutput, which does not compare shapes.
                if (produced->shape() != output.backing->shape()) {
                    throw MLError(MLError::Kind::invalidOutputBacking,
                                  "the output backing of \"" + std::string(name) + "\" has shape " +
                                      describeShape(output.backing->shape()) + ", the output has " +
                                      describeShape(produced->shape()));
                }
                // A second handle on the caller's array: the context holds the backing as const,
                // and copyElements needs one it can write through.
                MultiArray backing = *output.backing;
                copyElements(*produced, backing);
                // From here on the result refers to the backing. This replaces the value that
                // produced points into, so it has to follow the copy.
                value.emplace(backing);
            }
        }
    }
    return result;
}

std::shared_ptr<FeatureProvider> Model::prediction(const FeatureProvider& input, const PredictionOptions& options) const {
    return run(input, nullptr, options, nullptr);
}

std::shared_ptr<FeatureProvider> Model::prediction(const FeatureProvider& input, const PredictionOptions& options,
                                                   PredictionReuse& reuse) const {
    // run changes the entries of reuse without taking a lock, so a PredictionReuse serves one
    // prediction at a time.
    return run(input, nullptr, options, &reuse);
}

std::shared_ptr<FeatureProvider> Model::prediction(const FeatureProvider& input, ModelState& state,
                                                   const PredictionOptions& options) const {
    // The maker's address is the quick test; a state from another model still passes if fitsState
    // finds the same bundle and matching buffers.
    if (state.owner_ != this && !fitsState(state)) {
        throw MLError(MLError::Kind::stateUnavailable, "the state was made by another model");
    }
    // Held for the whole run, so predictions on one state follow one another, while those on
    // different states can overlap.
    std::lock_guard lock(state.predictionMutex_);
    return run(input, &state, options, nullptr);
}

std::shared_ptr<ModelState> Model::makeState() const {
    if (description_.stateDescriptionsByName.empty()) {
        throw MLError(MLError::Kind::stateUnavailable, "the model declares no state");
    }
    std::map<std::string, MultiArray, std::less<>> buffers;
    for (const auto& [name, description] : description_.stateDescriptionsByName) {
        // A state without a constraint gets the default one. fitsState falls back in the same way,
        // and the two must stay in step or a state could be refused by a model it fits.
        const MultiArrayConstraint constraint = description.stateConstraint.value_or(MultiArrayConstraint{});
        buffers.emplace(name, makeStateBuffer(name, constraint));
    }
    // The state records its maker and the bundle, which prediction and fitsState compare later.
    return std::shared_ptr<ModelState>(new ModelState(this, bundle_, std::move(buffers)));
}

MultiArray Model::makeStateBuffer(std::string_view, const MultiArrayConstraint& constraint) const {
    return MultiArray(constraint.shape, constraint.dataType);
}

bool Model::fitsState(const ModelState& state) const {
    // A model without a bundle accepts no state but its own, as two null bundles prove nothing in
    // common.
    if (!bundle_ || state.bundle_ != bundle_) return false;
    const auto& declared = description_.stateDescriptionsByName;
    // With equal counts, finding every declared name below also shows that the state has no extra
    // buffers.
    if (declared.empty() || declared.size() != state.buffers_.size()) return false;
    for (const auto& [name, description] : declared) {
        auto it = state.buffers_.find(name);
        if (it == state.buffers_.end()) return false;
        const MultiArrayConstraint constraint = description.stateConstraint.value_or(MultiArrayConstraint{});
        // Shape and element type must match exactly: a buffer of shape {1, 8} does not fit a
        // declared {8}.
        if (it->second.shape() != constraint.shape || it->second.dataType() != constraint.dataType) return false;
    }
    return true;
}

}  // namespace platform::ml
