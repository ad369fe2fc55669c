/*
 * Translates a chunk choice into model frames per call and, at 256 samples a frame, into samples.
 */
#include "engine/streaming/enhancement/local_vqe_config.h"

namespace coravox {

int framesPerCall(LocalVqeChunk chunk) {
    switch (chunk) {
        case LocalVqeChunk::realtime16ms: return 1;
        case LocalVqeChunk::batch256ms: return 16;
    }
    // Reached only by a value that is no enumerator, which then counts as 256 ms.
    return 16;
}

int samplesPerCall(LocalVqeChunk chunk) { return framesPerCall(chunk) * kLocalVqeHopSize; }

}  // namespace coravox
