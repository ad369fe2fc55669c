#pragma once

#include <string_view>

#include "engine/foundation/core/repo.h"

// The one check every model download and load of the engine makes first: a model of a format
// that no backend on this system opens is refused before the hub sees a request, since fetching
// it (often gigabytes) could never help. Defined beside the loading side (model_loading.cpp).
namespace coravox::ModelHub {

// Throws platform::ml::MLError(unsupportedModel), naming the repository and the model, when
// `name` is a model file (".mlmodelc", ".mlpackage") that no registered backend opens; other
// names (vocabularies, configurations) pass.
void ensureFormatOpens(Repo repo, std::string_view name);

// The same for every name of `names`, in order.
template <class Names>
void ensureFormatsOpen(Repo repo, const Names& names) {
    for (const auto& name : names) ensureFormatOpens(repo, name);
}

}  // namespace coravox::ModelHub
