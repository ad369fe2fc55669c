/*
 * Drives the decoder and joint networks of a transducer decoding loop, one prediction per call,
 * over arrays that the caller owns and reuses. An encoder output is wrapped once in a frame view
 * that checks its layout; the view may then be packed into time-major blocks, so a frame can be
 * handed to the joint network in place instead of being copied out. A decoder run writes the token
 * into the input array and yields the projection and next state; prepareDecoderStep reshapes that
 * projection for the joint run, which returns token, probability and duration index. Both networks
 * share one set of prediction options, so the output backings are switched before each prediction.
 * Bad shapes, types or strides are reported as ASRError before the data is read.
 */
#include "engine/asr/decoding/tdt_model_inference.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/ml/ane_memory_utils.h"
#include "engine/foundation/core/asr_constants.h"
#include "engine/foundation/core/asr_error.h"

namespace coravox {

using platform::ml::FeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

constexpr std::int64_t kDecoderHidden = ASRConstants::decoderHiddenSize;

// Takes a 64-bit value so that the comparison itself cannot wrap; both limits are included.
bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The counts and steps of the copies below stay within what a 32-bit strided copy takes, and a
// step must move forward.
void checkStep(std::int64_t value, const char* what) {
    // Zero and negative steps are refused with the same message as steps that are too large.
    if (!fitsInt32(value) || value < 1) throw ASRError::processingFailed(std::string(what) + " exceeds supported range");
}

// Steps count floats, not bytes. With sourceStep 188 and destinationStep 1, element 3 goes from
// source[564] to destination[3]. Only the contiguous path tolerates overlapping ranges; the
// strided loop would read elements it has already overwritten.
void stridedCopy(const float* source, std::int64_t sourceStep, float* destination, std::int64_t destinationStep,
                 std::int64_t count) {
    if (sourceStep == 1 && destinationStep == 1) {
        // The frame may already lie where it is wanted, in which case there is nothing to move.
        if (source != destination) std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(float));
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) destination[i * destinationStep] = source[i * sourceStep];
}

std::string joinedByX(const MultiArray::Shape& shape) {
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += 'x';
        text += std::to_string(shape[i]);
    }
    return text;
}

// The named multi-array output, without a copy when the result holds it (`scratch` keeps one the
// result makes on request); null when it is missing or no multi-array.
const MultiArray* findMultiArray(const FeatureProvider& result, std::string_view name,
                                 std::optional<FeatureValue>& scratch) {
    // The pointer leads into the result or into `scratch`, so both must outlive its use.
    const FeatureValue* value = result.findFeatureValue(name, scratch);
    return value ? value->multiArrayPointer() : nullptr;
}

// For outputs the caller cannot do without: a missing one becomes an error carrying the caller's
// message. The reference has the same lifetime limits as the pointer from findMultiArray.
const MultiArray& requiredArray(const FeatureProvider& result, std::string_view name, std::string_view message,
                                std::optional<FeatureValue>& scratch) {
    const MultiArray* array = findMultiArray(result, name, scratch);
    if (!array) throw ASRError::processingFailed(std::string(message));
    return *array;
}

// Type is what the model must deliver, T what the caller wants, so int32 outputs can be widened to
// int64 on the way. A missing output gives nullopt, while one of another element type throws:
// absence is allowed here, a wrong type is not.
template <class T, MultiArrayDataType Type>
std::optional<std::vector<T>> elementValues(const FeatureProvider& result, std::string_view name,
                                            const char* expected) {
    std::optional<FeatureValue> scratch;
    const MultiArray* array = findMultiArray(result, name, scratch);
    if (!array) return std::nullopt;
    if (array->dataType() != Type) {
        throw ASRError::processingFailed(std::string(expected) + std::string(name) + ", got " +
                                         std::to_string(platform::ml::rawValue(array->dataType())));
    }
    using Element = std::conditional_t<Type == MultiArrayDataType::int32, std::int32_t, float>;
    std::vector<T> values;
    values.reserve(array->count());
    // Contiguous storage allows a plain walk over the typed data, without an index calculation per
    // element.
    if (array->isContiguous()) {
        const Element* data = array->template dataAs<Element>();
        for (std::size_t i = 0; i < array->count(); ++i) values.push_back(static_cast<T>(data[i]));
    } else {
        // A padded or broadcast array: storage order would read past its elements.
        for (std::size_t i = 0; i < array->count(); ++i) values.push_back(static_cast<T>(array->value(i)));
    }
    return values;
}

// Tests the element count rather than the rank, so [1] and [1, 1, 1] both pass and an empty array
// does not.
bool holdsOneElement(const MultiArray& array) { return array.count() == 1; }

// The element of a one-element array, read where it lies whatever the strides; the loop's own
// backings are int32 and float32.
double onlyElement(const MultiArray& array) {
    // The caller must have checked that there is exactly one element: the first address is read
    // unconditionally. Double represents every int32 and float32 value exactly, so the common
    // return type loses nothing for those two.
    switch (array.dataType()) {
    case MultiArrayDataType::int32: {
        std::int32_t value;
        std::memcpy(&value, array.dataPointer(), sizeof value);
        return value;
    }
    case MultiArrayDataType::float32: {
        float value;
        std::memcpy(&value, array.dataPointer(), sizeof value);
        return value;
    }
    // Other element types take the slower general accessor, which does the conversion.
    default: return array.value(0);
    }
}

// Backing names are short: compared eight bytes at a time in place rather than through the library.
bool sameKey(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    // Equal lengths are settled first, because the loops below use the size of `a` to bound their
    // reads from `b` as well.
    if (b.size() != size) return false;
    std::size_t i = 0;
    // "duration" is decided by a single eight-byte comparison; "token_prob" takes one, then two
    // single characters. The memcpy calls make the loads legal at any alignment.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    for (; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

// The decoder network's four inputs over the caller's arrays.
class TdtModelInference::DecoderInput : public FeatureProvider {
public:
    DecoderInput(const MultiArray& targets, const MultiArray& targetLength, const MultiArray& hidden,
                 const MultiArray& cell)
        : targets_(targets), targetLength_(targetLength), hidden_(hidden), cell_(cell) {}

    // Tells whether this provider can serve the next prediction as it stands. It compares which
    // arrays are held, not their contents, so a new token written into the same targets array does
    // not call for a new provider.
    bool holds(const MultiArray& targets, const MultiArray& targetLength, const MultiArray& hidden,
               const MultiArray& cell) const {
        return same(targets_, targets) && same(targetLength_, targetLength) && same(hidden_, hidden) &&
               same(cell_, cell);
    }

    std::set<std::string> featureNames() const override { return {"targets", "target_length", "h_in", "c_in"}; }
    std::optional<FeatureValue> featureValue(std::string_view name) const override {
        if (const FeatureValue* value = heldFeatureValue(name)) return *value;
        return std::nullopt;
    }
    // The pointer leads into this object and is good only while the provider lives. Unknown names
    // give null, which featureValue turns into nullopt.
    const FeatureValue* heldFeatureValue(std::string_view name) const override {
        if (name == "targets") return &targets_;
        if (name == "target_length") return &targetLength_;
        if (name == "h_in") return &hidden_;
        if (name == "c_in") return &cell_;
        return nullptr;
    }

private:
    static bool same(const FeatureValue& value, const MultiArray& array) {
        // The pointer needs no null check, since the four values are constructed from multi-arrays
        // and are const afterwards.
        return value.multiArrayPointer()->isSameArray(array);
    }

    // Const, so a provider stays tied to its arrays; when one of them changes, predictDecoder
    // builds another provider.
    const FeatureValue targets_;
    const FeatureValue targetLength_;
    const FeatureValue hidden_;
    const FeatureValue cell_;
};

namespace {

}  // namespace

EncoderFrameView::EncoderFrameView(const MultiArray& encoderOutput, std::int64_t validLength,
                                   std::int64_t expectedHiddenSize)
    : hiddenSize(expectedHiddenSize), array(encoderOutput) {
    // Accepts [1, H, T] and [1, T, H] and finds out which by looking for the expected hidden size.
    // With H = 1024, [1, 1024, 188] puts time on axis 2 and [1, 188, 1024] puts it on axis 1. When
    // both axes equal H, the first test wins and the output is read as [1, H, T].
    const MultiArray::Shape& shape = encoderOutput.shape();
    if (shape.size() != 3) throw ASRError::processingFailed("Invalid encoder output shape: " + platform::ml::describeShape(shape));
    if (shape[0] != 1) throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    if (shape[1] == expectedHiddenSize) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else if (shape[2] == expectedHiddenSize) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + platform::ml::describeShape(shape) +
                                         ", expected " + std::to_string(expectedHiddenSize));
    }
    // Strides come from the array and are not derived from the shape, so padded outputs are
    // addressed correctly.
    timeStride = encoderOutput.strides()[static_cast<std::size_t>(timeAxis)];
    hiddenStride = encoderOutput.strides()[static_cast<std::size_t>(hiddenAxis)];
    // The valid length may exceed the time axis and is then cut: 200 valid frames over an axis of
    // 188 give 188. Zero or negative lengths end in the error below, so a constructed view has at
    // least one frame.
    count = std::min(validLength, shape[static_cast<std::size_t>(timeAxis)]);
    if (count < 1) throw ASRError::processingFailed("Encoder output has no frames");
    if (encoderOutput.dataType() != MultiArrayDataType::float32) {
        throw ASRError::processingFailed("Unsupported encoder output type: " +
                                         std::string(platform::ml::dataTypeName(encoderOutput.dataType())));
    }
    // A raw pointer into the encoder output: it is usable only while that storage stays alive and
    // in place. The type check above is what makes the cast to float valid.
    basePointer = static_cast<const float*>(encoderOutput.dataPointer());
    timeBaseOffset = 0;
}

namespace {

// Turns rows [h0, h1) × frames [t0, t1) of the source into time-major rows `rowStride` floats apart.
void turnScalar(const float* from, std::int64_t hiddenStride, std::int64_t timeStride, std::int64_t h0,
                std::int64_t h1, std::int64_t t0, std::int64_t t1, float* to, std::int64_t rowStride) {
    // An empty frame range is normal: loadBlock calls this for remainders that may be zero.
    if (t0 >= t1) return;
    for (std::int64_t h = h0; h < h1; ++h) {
        const float* row = from + h * hiddenStride;
        // Frame numbers are relative to `from`, which already points at the block's first frame.
        // Hidden row 5 of frame 2 lands at to[2 * rowStride + 5].
        for (std::int64_t t = t0; t < t1; ++t) to[t * rowStride + h] = row[t * timeStride];
    }
}

#if defined(__SSE2__)
// The four-wide turn asks for the lines of the rows `kAhead` rows on while it turns, so that many
// reads from the shared cache are in flight at once.
constexpr std::int64_t kAhead = 16;

// Groups that would run past h1 are skipped, so near the end of the range nothing beyond the rows
// being turned is requested.
void prefetchRows(const float* from, std::int64_t hiddenStride, std::int64_t h, std::int64_t rows, std::int64_t h1,
                  std::int64_t t0, std::int64_t t1) {
    if (h + rows > h1) return;
    for (std::int64_t r = 0; r < rows; ++r) {
        const char* line = reinterpret_cast<const char*>(from + (h + r) * hiddenStride + t0);
        _mm_prefetch(line, _MM_HINT_T0);
        // Asks for the line of the run's last float, since an unaligned run can straddle two
        // lines. The offset assumes t1 > t0.
        _mm_prefetch(line + (t1 - t0 - 1) * static_cast<std::int64_t>(sizeof(float)), _MM_HINT_T0);
    }
}

// turnScalar for a source whose frames are adjacent (time stride 1), four rows by four frames at
// a time; the ranges are multiples of 4.
void turnSse(const float* __restrict from, std::int64_t hiddenStride, std::int64_t h0, std::int64_t h1,
             std::int64_t t0, std::int64_t t1, float* __restrict to, std::int64_t rowStride) {
    // Returns before the prefetch, whose last-float offset would be negative for an empty range.
    if (t0 == t1) return;
    for (std::int64_t h = h0; h < h1; h += 4) {
        prefetchRows(from, hiddenStride, h + kAhead, 4, h1, t0, t1);
        const float* row = from + h * hiddenStride;
        for (std::int64_t t = t0; t < t1; t += 4) {
            // Before the transpose r0 holds frames t to t+3 of hidden row h; after it, r0 holds
            // hidden rows h to h+3 of frame t. The unaligned forms are used because neither the
            // strides nor the start offsets promise 16-byte alignment.
            __m128 r0 = _mm_loadu_ps(row + t);
            __m128 r1 = _mm_loadu_ps(row + hiddenStride + t);
            __m128 r2 = _mm_loadu_ps(row + 2 * hiddenStride + t);
            __m128 r3 = _mm_loadu_ps(row + 3 * hiddenStride + t);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            // Each of the four stores goes to a different frame's row, at the same hidden offset
            // h.
            float* out = to + t * rowStride + h;
            _mm_storeu_ps(out, r0);
            _mm_storeu_ps(out + rowStride, r1);
            _mm_storeu_ps(out + 2 * rowStride, r2);
            _mm_storeu_ps(out + 3 * rowStride, r3);
        }
    }
}
#endif

}  // namespace

// Allocates the rows once and prepares an array per row over that same storage, so loading another
// block changes what those arrays show without rebuilding them.
EncoderFrameView::TimeMajorBlock::TimeMajorBlock(std::int64_t hiddenSize, std::int64_t rowStride)
    : hiddenSize(hiddenSize), rowStride(rowStride), rows({kBlockFrames, rowStride}, MultiArrayDataType::float32) {
    rowArrays.reserve(kBlockFrames);
    for (std::int64_t row = 0; row < kBlockFrames; ++row) {
        // Shape [1, H, 1] with a hidden stride of 1: the row is contiguous for the joint network,
        // and the padding between rows stays outside the view.
        rowArrays.push_back(rows.view(row * rowStride, {1, hiddenSize, 1}, {hiddenSize, 1, 1}));
    }
}

namespace {

// The block a thread's last frame view let go of. A thread decodes window after window: taking
// the block back spares the allocator a large allocation and, above all, its free, which merges
// all of the heap's small free chunks, and spares the making of the rows' arrays.
struct SpareBlock {
    // Empty, or one block that no view is using.
    std::unique_ptr<EncoderFrameView::TimeMajorBlock> block;
    ~SpareBlock();
};
thread_local SpareBlock spareBlock;
// Set once the thread's spare is gone, for blocks let go of while the thread ends.
thread_local bool spareBlockGone = false;
// This body runs before the `block` member is destroyed, so the flag is already set when the spare
// is freed. The flag is a plain bool without a destructor, so keepSpare can still read it
// afterwards.
SpareBlock::~SpareBlock() { spareBlockGone = true; }

// The deleter of the blocks' shared pointers. It runs on whichever thread drops the last
// reference, and the block joins that thread's spare. At most one is kept; a second one let go of
// is freed.
void keepSpare(EncoderFrameView::TimeMajorBlock* block) {
    if (spareBlockGone || spareBlock.block) {
        delete block;
        return;
    }
    spareBlock.block.reset(block);
}

}  // namespace

void EncoderFrameView::packTimeMajor() {
    // Leaves the view unpacked when a frame is already contiguous (stride 1), when the strides are
    // not suited to turning, or when a block is already attached. copyFrame then reads straight
    // from the encoder output, and blockRowArrays returns an empty span.
    if (hiddenStride == 1 || hiddenStride < 1 || timeStride < 0 || timeMajorBlock) return;
    std::unique_ptr<TimeMajorBlock> block;
    // Only a spare of the same hidden size fits, since its row arrays have that size built in. One
    // that does not match stays where it is.
    if (!spareBlockGone && spareBlock.block && spareBlock.block->hiddenSize == hiddenSize) {
        block = std::move(spareBlock.block);
        // Block starts are multiples of kBlockFrames from 0 up, so -1 matches none of them and
        // forces the first loadFrameRow to load.
        block->first = -1;  // it holds another output's frames
    } else {
        // Rows a whole number of cache lines long plus one more, so that the rows written together
        // never share a cache set (rows of 1024 floats would all fall 4 KiB apart).
        block = std::make_unique<TimeMajorBlock>(hiddenSize, (hiddenSize + 15) / 16 * 16 + 16);
    }
    // Installs keepSpare as the deleter in place of plain delete. Should creating the shared
    // pointer throw, the standard has it call that deleter on the pointer, so the released block
    // does not leak.
    timeMajorBlock = std::shared_ptr<TimeMajorBlock>(block.release(), keepSpare);
}

// Fills the block with the frames from `first` on, which must be a multiple of kBlockFrames below
// count. The method is const because the view's meaning does not change, yet it overwrites the
// shared rows: whatever was read in place from the previous block is gone.
void EncoderFrameView::loadBlock(std::int64_t first) const {
    TimeMajorBlock& block = *timeMajorBlock;
    // For a hidden size of 1024 the spacing is 1040 floats, so row 2 begins at float 2080; the 16
    // floats after each row's values are not written.
    const std::int64_t rowStride = block.rowStride;
    // The last block may be short. Rows beyond `frames` keep older contents, and checkFrame's
    // bound on the index keeps callers away from them.
    const std::int64_t frames = std::min(first + kBlockFrames, count) - first;
    const std::int64_t hidden = hiddenSize;
    float* to = block.rows.dataAs<float>();
    const float* from = basePointer + timeBaseOffset + first * timeStride;
    std::int64_t t = 0;
#if defined(__SSE2__)
    // The usual [1, H, T] output: a block's frames are one or two source cache lines per hidden
    // row, read whole and turned with shuffles (the last, shorter block too); only the rows and
    // frames past the last group of four go one by one.
    if (timeStride == 1) {
        // Three calls cover each cell once. With 6 frames and a hidden size of 1026, the wide turn
        // takes hidden 0 to 1023 of frames 0 to 3, the next call takes hidden 1024 and 1025 of
        // those frames, and the final call takes all of frames 4 and 5.
        const std::int64_t hidden4 = hidden / 4 * 4;
        t = frames / 4 * 4;
        turnSse(from, hiddenStride, 0, hidden4, 0, t, to, rowStride);
        turnScalar(from, hiddenStride, 1, hidden4, hidden, 0, t, to, rowStride);
    }
#endif
    // Finishes the frames from t on. When the wide path did not run, t is still 0 and this turns
    // the whole block.
    turnScalar(from, hiddenStride, timeStride, 0, hidden, t, frames, to, rowStride);
    // Recorded after the turn, so `first` names a block only once its rows are complete.
    block.first = first;
}

// Guards each frame access. The index is tested against the clamped count, not the time axis, so
// padding frames past the valid length are refused as well.
void EncoderFrameView::checkFrame(std::int64_t frameIndex) const {
    if (frameIndex < 0 || frameIndex >= count) {
        throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(frameIndex));
    }
    // Zero gets its own message; negative strides are caught by checkStep below.
    if (hiddenStride == 0) throw ASRError::processingFailed("Invalid hidden stride: 0");
    checkStep(hiddenSize, "Hidden size");
    checkStep(hiddenStride, "Hidden stride");
}

// Makes the frame available in the block and returns its row there, not its frame index.
// Consecutive frames mostly hit the block already loaded, so the turning cost is paid once per
// block.
std::int64_t EncoderFrameView::loadFrameRow(std::int64_t frameIndex) const {
    checkFrame(frameIndex);
    if (!timeMajorBlock) throw std::logic_error("frames are read in place only through time-major blocks");
    // Integer division rounds down to the block's start. If a block held 16 frames, frame 37 would
    // load the block starting at 32 and come back as row 5.
    const std::int64_t first = frameIndex / kBlockFrames * kBlockFrames;
    if (timeMajorBlock->first != first) loadBlock(first);
    return frameIndex - first;
}

// Writes hiddenSize values, destinationStride floats apart, so the destination must span
// (hiddenSize - 1) * destinationStride + 1 floats.
void EncoderFrameView::copyFrame(std::int64_t frameIndex, float* destination, std::int64_t destinationStride) const {
    checkFrame(frameIndex);
    checkStep(destinationStride, "Destination stride");
    if (timeMajorBlock) {
        const std::int64_t row = loadFrameRow(frameIndex);
        const float* from = timeMajorBlock->rows.dataAs<float>() + row * timeMajorBlock->rowStride;
        stridedCopy(from, 1, destination, destinationStride, hiddenSize);
        return;
    }
    // Unpacked view: the frame is gathered from the source, one value every hiddenStride floats.
    const float* frame = basePointer + frameIndex * timeStride + timeBaseOffset;
    stridedCopy(frame, hiddenStride, destination, destinationStride, hiddenSize);
}

// Indexed by the row that loadFrameRow returns. The arrays can be wrapped in joint inputs ahead of
// time, but their contents are meaningful only after the load for the wanted frame.
std::span<const MultiArray> EncoderFrameView::blockRowArrays() const {
    if (!timeMajorBlock) return {};
    return timeMajorBlock->rowArrays;
}

std::set<std::string> ReusableJointInputProvider::featureNames() const { return {"encoder_step", "decoder_step"}; }

std::optional<FeatureValue> ReusableJointInputProvider::featureValue(std::string_view name) const {
    if (const FeatureValue* value = heldFeatureValue(name)) return *value;
    return std::nullopt;
}

// Returns pointers to the provider's own values, so they are valid only as long as it is.
const FeatureValue* ReusableJointInputProvider::heldFeatureValue(std::string_view name) const {
    if (name == "encoder_step") return &encoderStepValue_;
    if (name == "decoder_step") return &decoderStepValue_;
    return nullptr;
}

namespace {

using Backings = std::map<std::string, MultiArray, std::less<>>;
using Backing = std::pair<std::string_view, const MultiArray*>;

// True when `backings` holds exactly the wanted names (given in name order, as the map keeps them).
bool holdsExactly(const Backings& backings, std::span<const Backing> wanted) {
    // Equal sizes also keep `slot` from walking past the end of the map in the loop below.
    if (backings.size() != wanted.size()) return false;
    auto slot = backings.begin();
    for (const auto& [name, array] : wanted) {
        if (!sameKey(slot->first, name)) return false;
        ++slot;
    }
    return true;
}

// True when `backings` holds exactly the wanted arrays under their names: the usual case of a
// joint evaluation after another, checked in one walk.
bool holdsAlready(const Backings& backings, std::span<const Backing> wanted) {
    if (backings.size() != wanted.size()) return false;
    auto slot = backings.begin();
    for (const auto& [name, array] : wanted) {
        if (!sameKey(slot->first, name) || !slot->second.isSameArray(*array)) return false;
        ++slot;
    }
    return true;
}

// Makes `backings` hold exactly the wanted arrays under their names. The set that was in use waits
// in `spare` for the next switch back; the nodes are rebuilt only when neither map has the names.
void useBackings(Backings& backings, Backings& spare, std::span<const Backing> wanted) {
    // Starting from empty maps, the first decoder run builds {c_out, h_out} and the first joint
    // run moves that set to the spare and builds its own three names. From then on a change of
    // network costs one swap, and repeated runs of the same network return here.
    if (holdsAlready(backings, wanted)) return;
    if (!holdsExactly(backings, wanted)) {
        backings.swap(spare);
        if (!holdsExactly(backings, wanted)) {
            // Neither map fits. The swap has already put the set that was in use into `spare`, so
            // what is discarded here is the older one.
            backings.clear();
            for (const auto& [name, array] : wanted) backings.emplace(name, *array);
            return;
        }
    }
    // The names now match in order, so the walk needs no lookups and replaces only the arrays that
    // differ.
    auto slot = backings.begin();
    for (const auto& [name, array] : wanted) {
        if (!slot->second.isSameArray(*array)) slot->second = *array;
        ++slot;
    }
}

}  // namespace

void TdtModelInference::setDecoderBackings(const TdtDecoderState& state) {
    // Must stay in ascending name order, because the helpers compare this list with the sorted map
    // position by position; out of order it would never match and the map would be rebuilt on each
    // call. predictDecoder feeds these same two arrays in as c_in and h_in, so do not count on the
    // old state surviving a run.
    const Backing wanted[] = {{"c_out", &state.cellState}, {"h_out", &state.hiddenState}};
    useBackings(predictionOptions.outputBackings, spareBackings_, wanted);
}

void TdtModelInference::setJointBackings(const MultiArray& tokenId, const MultiArray& probability,
                                         const MultiArray& duration) {
    // Ascending name order again, which differs from the parameter order: "duration", then
    // "token_id" before "token_prob".
    const Backing wanted[] = {{"duration", &duration}, {"token_id", &tokenId}, {"token_prob", &probability}};
    useBackings(predictionOptions.outputBackings, spareBackings_, wanted);
}

TdtModelInference::DecoderStep TdtModelInference::runDecoder(std::int64_t token, const TdtDecoderState& state,
                                                             const platform::ml::Model& decoderModel,
                                                             MultiArray& targets, const MultiArray& targetLength) {
    auto result = predictDecoder(token, state, decoderModel, targets, targetLength);
    // Starts from a copy, so whatever updateLstmState leaves alone carries over to the next state.
    TdtDecoderState next = state;
    next.updateLstmState(*result);
    // The state must be updated before this line, since the result is moved into the returned
    // step.
    return DecoderStep{std::move(result), std::move(next)};
}

std::shared_ptr<FeatureProvider> TdtModelInference::predictDecoder(std::int64_t token, const TdtDecoderState& state,
                                                                   const platform::ml::Model& decoderModel,
                                                                   MultiArray& targets, const MultiArray& targetLength) {
    // Overwrites slot 0 of the caller's targets array, so one array serves the whole loop and
    // holds the latest token.
    targets.setValue(0, static_cast<double>(token));
    if (!decoderInput_ || !decoderInput_->holds(targets, targetLength, state.hiddenState, state.cellState)) {
        decoderInput_ = std::make_shared<const DecoderInput>(targets, targetLength, state.hiddenState, state.cellState);
    }
    // Needed on each call: a joint run in between leaves its own three names in the shared
    // options.
    setDecoderBackings(state);
    return decoderModel.prediction(*decoderInput_, predictionOptions, reuse_);
}

// Brings a decoder projection of shape [1, 1, H] or [1, H, 1] into the [1, H, 1] layout of the
// joint input, writing to `destination` if given and to a newly allocated array otherwise.
MultiArray TdtModelInference::prepareDecoderStep(const MultiArray& decoderOutput, const MultiArray* destination) {
    const MultiArray::Shape& shape = decoderOutput.shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid decoder projection rank: " + platform::ml::describeShape(shape));
    }
    if (shape[0] != 1) throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    if (decoderOutput.dataType() != MultiArrayDataType::float32) {
        throw ASRError::processingFailed("Unsupported decoder projection type: " +
                                         std::string(platform::ml::dataTypeName(decoderOutput.dataType())));
    }
    std::size_t hiddenAxis = 0;
    // Axis 2 is tried first, and the remaining axis must then be 1. [1, H, 1] passes through axis
    // 1, while [1, H, 5] is refused because it holds more than one step.
    if (shape[2] == kDecoderHidden) hiddenAxis = 2;
    else if (shape[1] == kDecoderHidden) hiddenAxis = 1;
    else throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + platform::ml::describeShape(shape));
    if (shape[hiddenAxis == 2 ? 1 : 2] != 1) {
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " + platform::ml::describeShape(shape));
    }

    MultiArray target = destination ? *destination
                                    : ANEMemoryUtils::createAlignedArray({1, kDecoderHidden, 1},
                                                                         MultiArrayDataType::float32, true);
    // Only a caller's array needs this test; the one allocated above has the right type and shape
    // by construction.
    if (destination && (target.dataType() != MultiArrayDataType::float32 ||
                        target.shape() != MultiArray::Shape{1, kDecoderHidden, 1})) {
        throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + joinedByX(target.shape()));
    }
    // Both strides may exceed 1, for padded storage on either side, and both are checked before
    // any data moves.
    const std::int64_t sourceStep = decoderOutput.strides()[hiddenAxis];
    const std::int64_t destinationStep = target.strides()[1];
    checkStep(destinationStep, "Decoder destination stride");
    checkStep(sourceStep, "Decoder projection stride");
    stridedCopy(static_cast<const float*>(decoderOutput.dataPointer()), sourceStep,
                static_cast<float*>(target.dataPointer()), destinationStep, kDecoderHidden);
    return target;
}

JointDecision TdtModelInference::runJoint(const EncoderFrameView& frameView, std::int64_t frameIndex,
                                          const MultiArray& decoderStep, const platform::ml::Model& jointModel,
                                          const MultiArray& encoderStep, float* destination,
                                          std::int64_t destinationStride, const ReusableJointInputProvider& jointInput,
                                          const MultiArray& tokenIdBacking, const MultiArray& probabilityBacking,
                                          const MultiArray& durationBacking, bool includeTopK) {
    // The frame goes to `destination`, but the network reads it through jointInput. The pointer
    // and stride must therefore describe the storage of the encoderStep array that jointInput was
    // built over.
    frameView.copyFrame(frameIndex, destination, destinationStride);
    return predictJoint(encoderStep, decoderStep, jointModel, jointInput, tokenIdBacking, probabilityBacking,
                        durationBacking, includeTopK);
}

JointDecision TdtModelInference::runJointOnBlockRow(const EncoderFrameView& frameView, std::int64_t frameIndex,
                                                    const MultiArray& decoderStep, const platform::ml::Model& jointModel,
                                                    std::span<const ReusableJointInputProvider> rowInputs,
                                                    const MultiArray& tokenIdBacking,
                                                    const MultiArray& probabilityBacking,
                                                    const MultiArray& durationBacking, bool includeTopK) {
    // Loads the block if needed and avoids copyFrame altogether. It throws std::logic_error when
    // the view was not packed.
    const auto row = static_cast<std::size_t>(frameView.loadFrameRow(frameIndex));
    // rowInputs needs an entry for each block row, in the order of blockRowArrays; the index is
    // not checked here.
    const ReusableJointInputProvider& input = rowInputs[row];
    return predictJoint(input.encoderStep, decoderStep, jointModel, input, tokenIdBacking, probabilityBacking,
                        durationBacking, includeTopK);
}

JointDecision TdtModelInference::predictJoint(const MultiArray& encoderStep, const MultiArray& decoderStep,
                                              const platform::ml::Model& jointModel,
                                              const ReusableJointInputProvider& jointInput,
                                              const MultiArray& tokenIdBacking, const MultiArray& probabilityBacking,
                                              const MultiArray& durationBacking, bool includeTopK) {
    // The two step arrays are used only for this prefetch. The values the network sees come from
    // jointInput, so the caller must pass the same arrays it holds.
    prefetchToNeuralEngine(encoderStep);
    prefetchToNeuralEngine(decoderStep);
    setJointBackings(tokenIdBacking, probabilityBacking, durationBacking);
    const auto result = jointModel.prediction(jointInput, predictionOptions, reuse_);

    // One slot per output: a reference may point into its slot, and sharing a single slot would
    // let the next lookup replace the value still in use.
    std::optional<FeatureValue> scratch[3];
    const MultiArray& tokenId = requiredArray(*result, "token_id", "Joint decision output missing token_id", scratch[0]);
    const MultiArray& probability =
        requiredArray(*result, "token_prob", "Joint decision output missing token_prob", scratch[1]);
    const MultiArray& duration = requiredArray(*result, "duration", "Joint decision output missing duration", scratch[2]);
    if (!holdsOneElement(tokenId) || !holdsOneElement(probability) || !holdsOneElement(duration)) {
        throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    }
    JointDecision decision;
    decision.tokenId = static_cast<std::int64_t>(onlyElement(tokenId));
    decision.probability = static_cast<float>(onlyElement(probability));
    decision.durationIndex = static_cast<std::int64_t>(onlyElement(duration));
    // The top-K outputs are optional even when asked for: with both absent, both fields stay
    // empty. Exactly one present is an error, as ids and logits are paired by position.
    if (includeTopK) {
        decision.topKIds = int32Values(*result, "top_k_ids");
        decision.topKLogits = float32Values(*result, "top_k_logits");
        if (decision.topKIds.has_value() != decision.topKLogits.has_value()) {
            throw ASRError::processingFailed(
                "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
        }
        // Equal lengths let a reader of the decision use one index for both lists.
        if (decision.topKIds && decision.topKIds->size() != decision.topKLogits->size()) {
            throw ASRError::processingFailed("Joint decision top-K length mismatch: " +
                                             std::to_string(decision.topKIds->size()) + " vs " +
                                             std::to_string(decision.topKLogits->size()));
        }
    }
    return decision;
}

// Returns the array by value, because the scratch slot a reference might point into ends with this
// call.
MultiArray TdtModelInference::requiredMultiArray(const FeatureProvider& result, std::string_view name,
                                                 std::string_view message) {
    std::optional<FeatureValue> scratch;
    return requiredArray(result, name, message, scratch);
}

// The output must be stored as int32; the ids are widened to int64, the type the decision uses for
// tokens.
std::optional<std::vector<std::int64_t>> TdtModelInference::int32Values(const FeatureProvider& result,
                                                                       std::string_view name) {
    return elementValues<std::int64_t, MultiArrayDataType::int32>(result, name, "Expected Int32 for ");
}

std::optional<std::vector<float>> TdtModelInference::float32Values(const FeatureProvider& result,
                                                                  std::string_view name) {
    return elementValues<float, MultiArrayDataType::float32>(result, name, "Expected Float32 for ");
}

}  // namespace coravox
