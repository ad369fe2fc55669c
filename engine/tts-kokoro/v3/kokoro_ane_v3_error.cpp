/*
 * Builds each V3 error through a function named after its kind, moving the text into the private
 * constructor, so outside code cannot pair a kind and message directly.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_error.h"

#include <utility>

namespace coravox {

KokoroAneV3Error KokoroAneV3Error::invalidInput(std::string message) {
    return KokoroAneV3Error(Kind::invalidInput, std::move(message));
}

KokoroAneV3Error KokoroAneV3Error::missingOutput(std::string message) {
    return KokoroAneV3Error(Kind::missingOutput, std::move(message));
}

KokoroAneV3Error KokoroAneV3Error::missingModel(std::string message) {
    return KokoroAneV3Error(Kind::missingModel, std::move(message));
}

}  // namespace coravox
