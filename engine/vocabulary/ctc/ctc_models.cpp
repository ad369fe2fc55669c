#include "engine/vocabulary/ctc/ctc_models.h"

namespace coravox {

std::string_view displayName(CtcModelVariant variant) {
    switch (variant) {
        case CtcModelVariant::ctc110m: return "Parakeet CTC 110M (hybrid)";
        case CtcModelVariant::ctc06b: return "Parakeet CTC 0.6B (pure)";
    }
    return {};
}

Repo repo(CtcModelVariant variant) {
    switch (variant) {
        case CtcModelVariant::ctc110m: return Repo::parakeetCtc110m;
        case CtcModelVariant::ctc06b: return Repo::parakeetCtc06b;
    }
    return Repo::parakeetCtc110m;
}

}  // namespace coravox
