#include "engine/tts-luxtts/luxtts_g2p.h"

#ifndef VELMAR_LUXTTS_RESOURCE_DIR
#error "VELMAR_LUXTTS_RESOURCE_DIR must name the folder the build generates the LuxTTS data into"
#endif

namespace coravox {

// The build generates the lexicon and copies the auxiliary tables into this folder.
std::filesystem::path LuxTtsG2p::resourceDirectory() {
    return std::filesystem::path(VELMAR_LUXTTS_RESOURCE_DIR);
}

}  // namespace coravox
