#pragma once

#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"

namespace coravox {

// A vocabulary whose terms carry CTC ids, with the CTC models the ids belong to.
struct CtcVocabularyLoad {
    CustomVocabularyContext vocab;
    CtcModels models;
};

}  // namespace coravox
