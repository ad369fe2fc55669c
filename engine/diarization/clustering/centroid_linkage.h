/* Centroid-linkage agglomerative clustering, exported with C linkage so that
 * any language with a C foreign-function interface can call it. */
#ifndef CORAVOX_CENTROID_LINKAGE_H
#define CORAVOX_CENTROID_LINKAGE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define CORAVOX_EXPORT __attribute__((visibility("default")))
#else
#define CORAVOX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of coravox_centroid_linkage. */
enum {
    CORAVOX_LINKAGE_OK = 0,
    CORAVOX_LINKAGE_INVALID_ARGUMENT = 1, /* null pointer, or dim = 0 with n > 0 */
    CORAVOX_LINKAGE_TOO_LARGE = 2,        /* n or dim > 2^31 - 1, n > 2^30, or (n - 1) * dim > 2^31 - 1 */
    CORAVOX_LINKAGE_OUTPUT_TOO_SMALL = 3, /* outCount < 4 * (n - 1) */
    CORAVOX_LINKAGE_OUT_OF_MEMORY = 4,
    CORAVOX_LINKAGE_NAN_DISTANCE = 5,     /* also any other standard-library failure */
    CORAVOX_LINKAGE_UNKNOWN_FAILURE = 255
};

/* Builds the full hierarchy of n points of dim values each (row-major,
 * contiguous) by centroid linkage. On success with n >= 2 it writes n - 1 rows
 * of four values into out, in merge order: the smaller cluster id, the larger
 * one, the Euclidean distance between their centroids, and the size of the new
 * cluster. Points are ids 0 .. n - 1; merge k creates id n + k. out is written
 * only on success; nothing is kept between calls and nothing is thrown. */
CORAVOX_EXPORT int32_t coravox_centroid_linkage(const double* data, size_t n, size_t dim, double* out,
                                                size_t outCount);

#ifdef __cplusplus
}
#endif

#endif /* CORAVOX_CENTROID_LINKAGE_H */
