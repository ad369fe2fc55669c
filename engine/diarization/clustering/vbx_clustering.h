#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/diarization/clustering/plda_transform.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/signposter.h"

namespace coravox {

// Refines a warm-start clustering by variational Bayes over the PLDA projections: every cluster is a
// speaker model with the PLDA between-speaker variances as its prior, and every embedding is scored
// on its own (no transition model). Responsibilities, speaker weights and the evidence lower bound
// are updated in turn until the bound stops moving. A cluster whose weight falls to
// VBxOutput::activeClusterEpsilon leaves the iterations after the one that found it so; its
// responsibilities and weight are 0 from then on. The responsibilities are made a block of rows
// at a time and never held at the warm start's width: cluster() hands back only the columns of the
// clusters that are some row's best (VBxOutput::gammaClusters), runVB all of them.
struct VBxClustering {
    OfflineDiarizerConfig config;
    PLDATransform pldaTransform;
    AppLogger logger{"OfflineVBx"};
    Signposter signposter = Signposter::diarization();

    // What runVB hands back: γ (n × K, row-major), π (K) and the bound of every iteration run.
    struct VBResult {
        std::vector<double> gamma;
        std::vector<double> pi;
        std::vector<double> elbos;
    };

    // Never throws. Rows of the first row's length and at most one label per row are expected; other
    // inputs are logged and answered with the warm-start labels and uniform weights.
    VBxOutput cluster(const std::vector<std::vector<double>>& features,
                      const std::vector<std::int64_t>& initialLabels) const;

    // The iterations on flat row-major arrays: `features` n × D, `gamma` n × K. A smoothing factor
    // below 0 (or NaN) leaves the start unsmoothed; a cap of 0 or less runs no iteration. Large
    // products are shared among up to four threads and run four lanes wide where the processor can;
    // the result does not depend on either.
    // ASRError::processingFailed when n, K or D leave the 32-bit range or the buffers do not hold
    // n × D and n × K values.
    static VBResult runVB(std::span<const double> features, std::int64_t frameCount, std::int64_t dimension,
                          std::span<const double> psi, std::vector<double> gamma, std::int64_t clusterCount,
                          double fa, double fb, double smoothing, std::int64_t maxIterations, double tolerance);
};

namespace vbxtesting {

// Whether the products may run four lanes wide (the default) or only two; for the tests that hold
// both to the same bits.
void useWideProducts(bool wide);

}  // namespace vbxtesting

}  // namespace coravox
