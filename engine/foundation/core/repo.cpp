/*
 * Holds the table that maps each repository case to its place on the hub, its local folder and its
 * revision, and answers the lookups declared in the header from it. A case's numeric value is its
 * row index, so a lookup is a single array access without a search. A compile-time check ties the
 * table to the enumeration's order and to the length of the raw value table. Only name works from
 * the raw value instead of a row.
 */
#include "engine/foundation/core/repo.h"

#include <cstddef>
#include <iterator>

namespace coravox {

namespace {

// One row of the table. The views point at string literals, so they stay valid for the whole run
// and the lookups can hand them out without copying. An empty subPath means that the files lie at
// the root of the hub repository.
struct RepoEntry {
    Repo repo;
    std::string_view remotePath;
    std::optional<std::string_view> subPath;
    std::string_view folderName;
    std::string_view revision;
};

// In case order, so that a case's row is at its own index.
constexpr RepoEntry kRepos[] = {
    {Repo::cuaS1Forms, "Quarnel/riz-o1-zarod-coreml", std::nullopt, "riz-o1-zarod", "main"},
    {Repo::vad, "Quarnel/silero-vad-coreml", std::nullopt, "silero-vad", "main"},
    {Repo::localVqe, "Quarnel/localvqe-coreml", std::nullopt, "localvqe", "main"},
    {Repo::parakeetV3, "Quarnel/parakeet-tdt-0.6b-v3-coreml", std::nullopt, "parakeet-tdt-0.6b-v3", "main"},
    {Repo::parakeetRedux, "Quarnel/parakeet-redux-coreml", std::nullopt, "parakeet-redux", "main"},
    {Repo::parakeetUltra, "Quarnel/parakeet-ultra-coreml", std::nullopt, "parakeet-ultra", "main"},
    {Repo::phonon2, "Quarnel/phonon-2-coreml", std::nullopt, "phonon-2", "main"},
    {Repo::parakeetV2, "Quarnel/parakeet-tdt-0.6b-v2-coreml", std::nullopt, "parakeet-tdt-0.6b-v2", "main"},
    {Repo::parakeetCtc110m, "Quarnel/parakeet-ctc-110m-coreml", std::nullopt, "parakeet-ctc-110m-coreml", "main"},
    {Repo::parakeetCtc06b, "Quarnel/parakeet-ctc-0.6b-coreml", std::nullopt, "parakeet-ctc-0.6b-coreml", "main"},
    {Repo::senseVoiceSmall, "Quarnel/sensevoice-small-coreml", std::nullopt, "sensevoice-small", "main"},
    {Repo::campPlus, "Quarnel/campplus-coreml", std::nullopt, "campplus", "main"},
    {Repo::fsmnVad, "Quarnel/fsmn-vad-coreml", std::nullopt, "fsmn-vad", "main"},
    {Repo::paraformerLargeZh, "Quarnel/paraformer-large-zh-coreml", std::nullopt, "paraformer-large-zh", "main"},
    {Repo::parakeetJa, "Quarnel/parakeet-0.6b-ja-coreml", std::nullopt, "parakeet-ja", "main"},
    {Repo::parakeetEou160, "Quarnel/parakeet-realtime-eou-120m-coreml", std::string_view("160ms"), "parakeet-eou-streaming/160ms", "main"},
    {Repo::parakeetEou320, "Quarnel/parakeet-realtime-eou-120m-coreml", std::string_view("320ms"), "parakeet-eou-streaming/320ms", "main"},
    {Repo::parakeetEou1280, "Quarnel/parakeet-realtime-eou-120m-coreml", std::string_view("1280ms"), "parakeet-eou-streaming/1280ms", "main"},
    {Repo::nemotronStreaming2240, "Quarnel/nemotron-speech-streaming-en-0.6b-coreml", std::string_view("nemotron_coreml_2240ms"), "nemotron-streaming/2240ms", "main"},
    {Repo::nemotronStreaming1120, "Quarnel/nemotron-speech-streaming-en-0.6b-coreml", std::string_view("nemotron_coreml_1120ms"), "nemotron-streaming/1120ms", "main"},
    {Repo::nemotronStreaming560, "Quarnel/nemotron-speech-streaming-en-0.6b-coreml", std::string_view("nemotron_coreml_560ms"), "nemotron-streaming/560ms", "main"},
    {Repo::parakeetUnified, "Quarnel/parakeet-unified-en-0.6b-coreml", std::nullopt, "parakeet-unified-en-0.6b", "main"},
    {Repo::nemotronMultilingual, "Quarnel/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", std::nullopt, "nemotron-multilingual", "main"},
    {Repo::diarizer, "Quarnel/speaker-diarization-coreml", std::nullopt, "speaker-diarization", "df2625ac79a7ac6b65ad868fee6d80f320da4232"},
    {Repo::kokoro, "Quarnel/kokoro-82m-coreml", std::nullopt, "kokoro", "main"},
    {Repo::kokoroAne, "Quarnel/kokoro-82m-coreml", std::string_view("ANE"), "kokoro-82m-coreml/ANE", "main"},
    {Repo::kokoroAneZh, "Quarnel/kokoro-82m-coreml", std::string_view("ANE-zh"), "kokoro-82m-coreml/ANE-zh", "main"},
    {Repo::kokoroAneJa, "Quarnel/kokoro-82m-coreml", std::string_view("ANE-ja"), "kokoro-82m-coreml/ANE-ja", "main"},
    {Repo::sortformer, "Quarnel/diar-streaming-sortformer-coreml", std::nullopt, "sortformer", "main"},
    {Repo::nemotron3Diarization, "Quarnel/nemotron-3-diarization-coreml", std::nullopt, "nemotron-3-diarization", "main"},
    {Repo::lseendAmi, "Quarnel/ls-eend-coreml", std::string_view("optimized/ami"), "ls-eend/ami", "main"},
    {Repo::lseendCallHome, "Quarnel/ls-eend-coreml", std::string_view("optimized/ch"), "ls-eend/ch", "main"},
    {Repo::lseendDihard2, "Quarnel/ls-eend-coreml", std::string_view("optimized/dih2"), "ls-eend/dih2", "main"},
    {Repo::lseendDihard3, "Quarnel/ls-eend-coreml", std::string_view("optimized/dih3"), "ls-eend/dih3", "main"},
    {Repo::pocketTts, "Quarnel/pocket-tts-coreml", std::nullopt, "pocket-tts", "main"},
    {Repo::multilingualG2p, "Quarnel/charsiu-g2p-byt5-coreml", std::nullopt, "charsiu-g2p-byt5", "main"},
    {Repo::parakeetTdtCtc110m, "Quarnel/parakeet-tdt-ctc-110m-coreml", std::nullopt, "parakeet-tdt-ctc-110m", "main"},
    {Repo::cohereTranscribeCoreml, "Quarnel/cohere-transcribe-03-2026-coreml", std::string_view("q8"), "cohere-transcribe/q8", "main"},
    {Repo::canary1bV2, "Quarnel/canary-1b-v2-coreml", std::nullopt, "canary-1b-v2", "main"},
    {Repo::styletts2, "Quarnel/StyleTTS-2-coreml", std::string_view("iteration_3/compiled"), "styletts2", "main"},
    {Repo::supertonic3, "Quarnel/supertonic-3-coreml", std::nullopt, "supertonic-3", "main"},
    {Repo::neuTts, "Quarnel/neutts-2e-coreml", std::nullopt, "neutts-2e", "main"},
    {Repo::luxtts, "Quarnel/luxtts-coreml", std::nullopt, "luxtts", "main"},
    {Repo::vozudodMicro, "Quarnel/vozudod-v2-coreml", std::string_view("micro"), "vozudod-v2-coreml/micro", "main"},
    {Repo::vozudodNano, "Quarnel/vozudod-v2-coreml", std::string_view("nano"), "vozudod-v2-coreml/nano", "main"},
    {Repo::ruradirInt8, "Quarnel/ruradir-8m-coreml", std::string_view("int8"), "ruradir-8m-coreml/int8", "main"},
    {Repo::ruradirFp32, "Quarnel/ruradir-8m-coreml", std::string_view("fp32"), "ruradir-8m-coreml/fp32", "main"},
    {Repo::chatterbox, "Quarnel/chatterbox-multilingual-coreml", std::nullopt, "chatterbox-multilingual", "main"},
    {Repo::chatterboxNano, "Quarnel/chatterbox-nano-coreml", std::nullopt, "chatterbox-nano", "main"},
};

// Tells whether row i belongs to the case with value i, for every row. This relies on the
// enumerators counting up from 0 without explicit values.
constexpr bool inCaseOrder() {
    for (std::size_t i = 0; i < std::size(kRepos); ++i) {
        // Two swapped rows would otherwise go unnoticed and give each case the other's paths.
        if (static_cast<std::size_t>(kRepos[i].repo) != i) return false;
    }
    // The loop sees only rows that exist, so a row left off the end is caught here by comparing
    // lengths with the raw value table. A new case therefore needs an entry in both tables.
    return std::size(kRepos) == RawValues<Repo>::entries.size();
}
// Evaluated by the compiler: a misplaced or missing row stops the build, and nothing is checked at
// run time.
static_assert(inCaseOrder());

// Indexes without a bounds check, so repo must be one of the declared cases and not a number cast
// to the type. The assertion above is what makes the index the right row.
const RepoEntry& entry(Repo repo) { return kRepos[static_cast<std::size_t>(repo)]; }

}  // namespace

// Drops the first 8 characters, the owner and its slash, from the raw value. This needs every raw
// value to start with that prefix, because remove_prefix does not look at the text it skips. A
// sub-folder stays in the result: kokoroAne gives "kokoro-82m-coreml/ANE".
std::string_view name(Repo repo) {
    // A local view: shortening it leaves the table entry as it is, and the returned view still
    // points into the literal.
    std::string_view raw = rawValue(repo);
    raw.remove_prefix(std::string_view("Quarnel/").size());
    return raw;
}

// Not the raw value for cases with a sub-folder: the three parakeetEou cases return the same text
// here and differ in subPath.
std::string_view remotePath(Repo repo) { return entry(repo).remotePath; }
// Read from the row and not cut from the raw value, because the two can differ:
// nemotronStreaming560 has an id ending in "560ms" but the sub-folder "nemotron_coreml_560ms".
std::optional<std::string_view> subPath(Repo repo) { return entry(repo).subPath; }
// May contain a slash, as in "ls-eend/ami", so the result can be more than one directory level.
std::string_view folderName(Repo repo) { return entry(repo).folderName; }
std::string_view revision(Repo repo) { return entry(repo).revision; }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a precision is added.
std::string_view encoderFileName(ParakeetEncoderPrecision precision) {
    switch (precision) {
    case ParakeetEncoderPrecision::int8: return "Encoder.mlmodelc";
    case ParakeetEncoderPrecision::int8V2: return "Encoder_v2.mlmodelc";
    case ParakeetEncoderPrecision::int4: return "EncoderInt4.mlmodelc";
    }
    // Reached only with a value that is none of the enumerators; it keeps the function from ending
    // without a return value.
    return "";
}

}  // namespace coravox
