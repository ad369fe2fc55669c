/*
 * Names the model repositories and the encoder precisions as enumerations, with their raw texts
 * beside them and the lookups that turn a case into hub and local paths. The raw value tables are
 * specialisations that rawValue, fromRaw and allCases read, so a text can be turned into a case
 * and back. A repository case is also used as an array index by the lookups, which makes the order
 * of the enumerators part of the contract. To add a case, put it at the same position in the
 * enumeration, in its raw value table and in the row table behind the lookups.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "engine/foundation/core/raw_value_enum.h"

namespace coravox {

// The model repositories the engine knows, in a fixed order. The raw value is
// the repository's id on the model hub: the owner "Quarnel", a slash and the
// repository name, for some cases followed by a sub-folder.
enum class Repo {
    // Has the value 0, and the rest count up from it. An explicit value anywhere in the list would
    // break the use of a case as an index.
    cuaS1Forms,
    vad,
    localVqe,
    parakeetV3,
    parakeetRedux,
    parakeetUltra,
    phonon2,
    parakeetV2,
    // This case and the next keep "-coreml" in their local folder names, so a folder cannot be
    // derived from the id by one rule.
    parakeetCtc110m,
    parakeetCtc06b,
    senseVoiceSmall,
    campPlus,
    fsmnVad,
    paraformerLargeZh,
    parakeetJa,
    // Three cases of one hub repository, told apart by the sub-folder at the end of the id.
    parakeetEou160,
    parakeetEou320,
    parakeetEou1280,
    // Here the id ends in the short form "2240ms", while the folder on the hub is
    // "nemotron_coreml_2240ms". Use remotePath and subPath to find the files, not the raw value.
    nemotronStreaming2240,
    nemotronStreaming1120,
    nemotronStreaming560,
    parakeetUnified,
    nemotronMultilingual,
    // The one case with a fixed commit as its revision; the others follow "main".
    diarizer,
    // Its id is the beginning of the next three ids. That is unambiguous because fromRaw compares
    // whole texts. Locally it has the folder "kokoro", apart from the "kokoro-82m-coreml" folder
    // that holds the other three.
    kokoro,
    kokoroAne,
    kokoroAneZh,
    kokoroAneJa,
    sortformer,
    nemotron3Diarization,
    // Four cases share a hub repository that has no case for its root, so the bare repository id
    // gives none in fromRaw.
    lseendAmi,
    lseendCallHome,
    lseendDihard2,
    lseendDihard3,
    pocketTts,
    multilingualG2p,
    parakeetTdtCtc110m,
    // Has a sub-folder although no other case uses its hub repository.
    cohereTranscribeCoreml,
    canary1bV2,
    // The sub-folder has two levels, "iteration_3/compiled", but the local folder is just
    // "styletts2".
    styletts2,
    supertonic3,
    neuTts,
    luxtts,
    vozudodMicro,
    vozudodNano,
    ruradirInt8,
    ruradirFp32,
    chatterbox,
    chatterboxNano,
};

// Must be visible wherever rawValue, fromRaw or allCases is used with Repo, since those templates
// read entries directly.
template <>
struct RawValues<Repo> {
    // The texts must be unique, because fromRaw stops at the first match and a duplicate would
    // hide the later case. allCases takes its order and its count from this list, not from the
    // enumeration. Each text is wrapped in std::string_view so that all entries have one type,
    // which the deduction of the array's element type needs.
    static constexpr std::array entries{
        RawEntry{Repo::cuaS1Forms, std::string_view("Quarnel/riz-o1-zarod-coreml")},
        RawEntry{Repo::vad, std::string_view("Quarnel/silero-vad-coreml")},
        RawEntry{Repo::localVqe, std::string_view("Quarnel/localvqe-coreml")},
        RawEntry{Repo::parakeetV3, std::string_view("Quarnel/parakeet-tdt-0.6b-v3-coreml")},
        RawEntry{Repo::parakeetRedux, std::string_view("Quarnel/parakeet-redux-coreml")},
        RawEntry{Repo::parakeetUltra, std::string_view("Quarnel/parakeet-ultra-coreml")},
        RawEntry{Repo::phonon2, std::string_view("Quarnel/phonon-2-coreml")},
        RawEntry{Repo::parakeetV2, std::string_view("Quarnel/parakeet-tdt-0.6b-v2-coreml")},
        RawEntry{Repo::parakeetCtc110m, std::string_view("Quarnel/parakeet-ctc-110m-coreml")},
        RawEntry{Repo::parakeetCtc06b, std::string_view("Quarnel/parakeet-ctc-0.6b-coreml")},
        RawEntry{Repo::senseVoiceSmall, std::string_view("Quarnel/sensevoice-small-coreml")},
        RawEntry{Repo::campPlus, std::string_view("Quarnel/campplus-coreml")},
        RawEntry{Repo::fsmnVad, std::string_view("Quarnel/fsmn-vad-coreml")},
        RawEntry{Repo::paraformerLargeZh, std::string_view("Quarnel/paraformer-large-zh-coreml")},
        RawEntry{Repo::parakeetJa, std::string_view("Quarnel/parakeet-0.6b-ja-coreml")},
        RawEntry{Repo::parakeetEou160, std::string_view("Quarnel/parakeet-realtime-eou-120m-coreml/160ms")},
        RawEntry{Repo::parakeetEou320, std::string_view("Quarnel/parakeet-realtime-eou-120m-coreml/320ms")},
        RawEntry{Repo::parakeetEou1280, std::string_view("Quarnel/parakeet-realtime-eou-120m-coreml/1280ms")},
        RawEntry{Repo::nemotronStreaming2240, std::string_view("Quarnel/nemotron-speech-streaming-en-0.6b-coreml/2240ms")},
        RawEntry{Repo::nemotronStreaming1120, std::string_view("Quarnel/nemotron-speech-streaming-en-0.6b-coreml/1120ms")},
        RawEntry{Repo::nemotronStreaming560, std::string_view("Quarnel/nemotron-speech-streaming-en-0.6b-coreml/560ms")},
        RawEntry{Repo::parakeetUnified, std::string_view("Quarnel/parakeet-unified-en-0.6b-coreml")},
        RawEntry{Repo::nemotronMultilingual, std::string_view("Quarnel/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML")},
        RawEntry{Repo::diarizer, std::string_view("Quarnel/speaker-diarization-coreml")},
        RawEntry{Repo::kokoro, std::string_view("Quarnel/kokoro-82m-coreml")},
        RawEntry{Repo::kokoroAne, std::string_view("Quarnel/kokoro-82m-coreml/ANE")},
        RawEntry{Repo::kokoroAneZh, std::string_view("Quarnel/kokoro-82m-coreml/ANE-zh")},
        RawEntry{Repo::kokoroAneJa, std::string_view("Quarnel/kokoro-82m-coreml/ANE-ja")},
        RawEntry{Repo::sortformer, std::string_view("Quarnel/diar-streaming-sortformer-coreml")},
        RawEntry{Repo::nemotron3Diarization, std::string_view("Quarnel/nemotron-3-diarization-coreml")},
        RawEntry{Repo::lseendAmi, std::string_view("Quarnel/ls-eend-coreml/optimized/ami")},
        RawEntry{Repo::lseendCallHome, std::string_view("Quarnel/ls-eend-coreml/optimized/ch")},
        RawEntry{Repo::lseendDihard2, std::string_view("Quarnel/ls-eend-coreml/optimized/dih2")},
        RawEntry{Repo::lseendDihard3, std::string_view("Quarnel/ls-eend-coreml/optimized/dih3")},
        RawEntry{Repo::pocketTts, std::string_view("Quarnel/pocket-tts-coreml")},
        RawEntry{Repo::multilingualG2p, std::string_view("Quarnel/charsiu-g2p-byt5-coreml")},
        RawEntry{Repo::parakeetTdtCtc110m, std::string_view("Quarnel/parakeet-tdt-ctc-110m-coreml")},
        RawEntry{Repo::cohereTranscribeCoreml, std::string_view("Quarnel/cohere-transcribe-03-2026-coreml/q8")},
        RawEntry{Repo::canary1bV2, std::string_view("Quarnel/canary-1b-v2-coreml")},
        RawEntry{Repo::styletts2, std::string_view("Quarnel/StyleTTS-2-coreml/iteration_3/compiled")},
        RawEntry{Repo::supertonic3, std::string_view("Quarnel/supertonic-3-coreml")},
        RawEntry{Repo::neuTts, std::string_view("Quarnel/neutts-2e-coreml")},
        RawEntry{Repo::luxtts, std::string_view("Quarnel/luxtts-coreml")},
        RawEntry{Repo::vozudodMicro, std::string_view("Quarnel/vozudod-v2-coreml/micro")},
        RawEntry{Repo::vozudodNano, std::string_view("Quarnel/vozudod-v2-coreml/nano")},
        RawEntry{Repo::ruradirInt8, std::string_view("Quarnel/ruradir-8m-coreml/int8")},
        RawEntry{Repo::ruradirFp32, std::string_view("Quarnel/ruradir-8m-coreml/fp32")},
        RawEntry{Repo::chatterbox, std::string_view("Quarnel/chatterbox-multilingual-coreml")},
        RawEntry{Repo::chatterboxNano, std::string_view("Quarnel/chatterbox-nano-coreml")},
    };
};

// The raw value without "Quarnel/".
std::string_view name(Repo repo);
// The hub repository to list and fetch from (owner and name).
std::string_view remotePath(Repo repo);
// The folder inside the hub repository that holds the case's files; none for the root.
std::optional<std::string_view> subPath(Repo repo);
// The local folder, relative to the models root.
std::string_view folderName(Repo repo);
// The revision to fetch: "main", or the pinned commit of the diarizer.
std::string_view revision(Repo repo);

// The encoder builds of the version 3 Parakeet repository.
enum class ParakeetEncoderPrecision { int8, int8V2, int4 };

// The raw text is not always the enumerator's name: int8V2 is written "int8-v2", and "int8V2" is
// not recognised.
template <>
struct RawValues<ParakeetEncoderPrecision> {
    // Without an entry here a precision would have an empty raw value and be absent from allCases.
    static constexpr std::array entries{
        RawEntry{ParakeetEncoderPrecision::int8, std::string_view("int8")},
        RawEntry{ParakeetEncoderPrecision::int8V2, std::string_view("int8-v2")},
        RawEntry{ParakeetEncoderPrecision::int4, std::string_view("int4")},
    };
};

// The compiled encoder's folder name.
std::string_view encoderFileName(ParakeetEncoderPrecision precision);

}  // namespace coravox
