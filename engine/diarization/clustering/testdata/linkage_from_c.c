/* Compiled by a C compiler in the tests: the linkage header must stay plain C. */
#include "engine/diarization/clustering/centroid_linkage.h"

int32_t (*const linkage_entry)(const double*, size_t, size_t, double*, size_t) = coravox_centroid_linkage;

int linkage_status_is_known(int32_t status) {
    return status == CORAVOX_LINKAGE_OK || status == CORAVOX_LINKAGE_INVALID_ARGUMENT ||
           status == CORAVOX_LINKAGE_TOO_LARGE || status == CORAVOX_LINKAGE_OUTPUT_TOO_SMALL ||
           status == CORAVOX_LINKAGE_OUT_OF_MEMORY || status == CORAVOX_LINKAGE_NAN_DISTANCE ||
           status == CORAVOX_LINKAGE_UNKNOWN_FAILURE;
}
