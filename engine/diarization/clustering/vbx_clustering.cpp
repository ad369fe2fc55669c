#include "engine/diarization/clustering/vbx_clustering.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/text/number_text.h"

namespace coravox {

namespace {

constexpr double vbxLn2Pi = 1.8378770664093453;
constexpr double vbxSmoothing = 7.0;

// The two products dominate the run (K × D × n each). Without a BLAS they are blocked by hand on
// two-wide vectors (SSE2 on every x86-64, NEON on ARM), tiled so that the sums stay in registers.
using VbxLanes = double __attribute__((vector_size(16)));
constexpr std::size_t vbxLanes = 2;

VbxLanes vbxLoad(const double* p) {
    VbxLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void vbxStore(double* p, VbxLanes v) { std::memcpy(p, &v, sizeof v); }
double vbxSumLanes(VbxLanes v) { return v[0] + v[1]; }

double vbxDot(const double* a, const double* b, std::size_t count) {
    VbxLanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    std::size_t j = 0;
    for (; j + 4 * vbxLanes <= count; j += 4 * vbxLanes) {
        s0 += vbxLoad(a + j) * vbxLoad(b + j);
        s1 += vbxLoad(a + j + vbxLanes) * vbxLoad(b + j + vbxLanes);
        s2 += vbxLoad(a + j + 2 * vbxLanes) * vbxLoad(b + j + 2 * vbxLanes);
        s3 += vbxLoad(a + j + 3 * vbxLanes) * vbxLoad(b + j + 3 * vbxLanes);
    }
    for (; j + vbxLanes <= count; j += vbxLanes) s0 += vbxLoad(a + j) * vbxLoad(b + j);
    double s = vbxSumLanes((s0 + s1) + (s2 + s3));
    for (; j < count; ++j) s += a[j] * b[j];
    return s;
}

// sums (K) = γᵀ·1 and sumsRho (K × D) = γᵀ·ρ, in tiles of four rows of ρ by two clusters, so each
// load of a result lane carries eight products.
void vbxWeightedSums(const double* gamma, const double* rho, std::size_t n, std::size_t k, std::size_t d,
                     double* sums, double* sumsRho) {
    std::fill(sums, sums + k, 0.0);
    std::fill(sumsRho, sumsRho + k * d, 0.0);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const double *r0 = rho + i * d, *r1 = r0 + d, *r2 = r1 + d, *r3 = r2 + d;
        const double *g0 = gamma + i * k, *g1 = g0 + k, *g2 = g1 + k, *g3 = g2 + k;
        std::size_t c = 0;
        for (; c + 2 <= k; c += 2) {
            const double a0 = g0[c], a1 = g1[c], a2 = g2[c], a3 = g3[c];
            const double b0 = g0[c + 1], b1 = g1[c + 1], b2 = g2[c + 1], b3 = g3[c + 1];
            sums[c] += (a0 + a1) + (a2 + a3);
            sums[c + 1] += (b0 + b1) + (b2 + b3);
            double *outA = sumsRho + c * d, *outB = outA + d;
            std::size_t j = 0;
            for (; j + vbxLanes <= d; j += vbxLanes) {
                const VbxLanes x0 = vbxLoad(r0 + j), x1 = vbxLoad(r1 + j), x2 = vbxLoad(r2 + j), x3 = vbxLoad(r3 + j);
                vbxStore(outA + j, vbxLoad(outA + j) + ((a0 * x0 + a1 * x1) + (a2 * x2 + a3 * x3)));
                vbxStore(outB + j, vbxLoad(outB + j) + ((b0 * x0 + b1 * x1) + (b2 * x2 + b3 * x3)));
            }
            for (; j < d; ++j) {
                outA[j] += (a0 * r0[j] + a1 * r1[j]) + (a2 * r2[j] + a3 * r3[j]);
                outB[j] += (b0 * r0[j] + b1 * r1[j]) + (b2 * r2[j] + b3 * r3[j]);
            }
        }
        for (; c < k; ++c) {
            const double a0 = g0[c], a1 = g1[c], a2 = g2[c], a3 = g3[c];
            sums[c] += (a0 + a1) + (a2 + a3);
            double* out = sumsRho + c * d;
            for (std::size_t j = 0; j < d; ++j) out[j] += (a0 * r0[j] + a1 * r1[j]) + (a2 * r2[j] + a3 * r3[j]);
        }
    }
    for (; i < n; ++i)
        for (std::size_t c = 0; c < k; ++c) {
            const double g = gamma[i * k + c];
            sums[c] += g;
            for (std::size_t j = 0; j < d; ++j) sumsRho[c * d + j] += g * rho[i * d + j];
        }
}

// scores (n × K) = ρ·αᵀ, in tiles of two rows by two clusters.
void vbxScores(const double* rho, const double* alpha, std::size_t n, std::size_t k, std::size_t d, double* scores) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const double *x0 = rho + i * d, *x1 = x0 + d;
        std::size_t c = 0;
        for (; c + 2 <= k; c += 2) {
            const double *y0 = alpha + c * d, *y1 = y0 + d;
            VbxLanes s00 = {}, s01 = {}, s10 = {}, s11 = {};
            std::size_t j = 0;
            for (; j + vbxLanes <= d; j += vbxLanes) {
                const VbxLanes a0 = vbxLoad(x0 + j), a1 = vbxLoad(x1 + j), b0 = vbxLoad(y0 + j), b1 = vbxLoad(y1 + j);
                s00 += a0 * b0;
                s01 += a0 * b1;
                s10 += a1 * b0;
                s11 += a1 * b1;
            }
            double t00 = vbxSumLanes(s00), t01 = vbxSumLanes(s01), t10 = vbxSumLanes(s10), t11 = vbxSumLanes(s11);
            for (; j < d; ++j) {
                t00 += x0[j] * y0[j];
                t01 += x0[j] * y1[j];
                t10 += x1[j] * y0[j];
                t11 += x1[j] * y1[j];
            }
            scores[i * k + c] = t00;
            scores[i * k + c + 1] = t01;
            scores[(i + 1) * k + c] = t10;
            scores[(i + 1) * k + c + 1] = t11;
        }
        for (; c < k; ++c) {
            scores[i * k + c] = vbxDot(x0, alpha + c * d, d);
            scores[(i + 1) * k + c] = vbxDot(x1, alpha + c * d, d);
        }
    }
    for (; i < n; ++i)
        for (std::size_t c = 0; c < k; ++c) scores[i * k + c] = vbxDot(rho + i * d, alpha + c * d, d);
}

void vbxUniformRow(double* row, std::size_t k) { std::fill(row, row + k, 1.0 / static_cast<double>(k)); }

bool vbxUsableSum(double sum) { return std::isfinite(sum) && sum > 0; }

// softmax(s · row); a row whose exponentials do not add up to a usable sum becomes uniform. A NaN
// anywhere makes the sum NaN, so it lands there too.
void vbxSoftmaxRow(double* row, std::size_t k, double s) {
    double m = -std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c < k; ++c) {
        row[c] *= s;
        m = std::isnan(row[c]) ? row[c] : std::max(m, row[c]);
        if (std::isnan(m)) break;
    }
    double sum = 0;
    for (std::size_t c = 0; c < k && !std::isnan(m); ++c) {
        row[c] = std::exp(row[c] - m);
        sum += row[c];
    }
    if (std::isnan(m) || !vbxUsableSum(sum)) {
        vbxUniformRow(row, k);
        return;
    }
    for (std::size_t c = 0; c < k; ++c) row[c] /= sum;
}

void vbxNormaliseRow(double* row, std::size_t k) {
    double sum = 0;
    for (std::size_t c = 0; c < k; ++c) sum += row[c];
    if (!vbxUsableSum(sum)) {
        vbxUniformRow(row, k);
        return;
    }
    for (std::size_t c = 0; c < k; ++c) row[c] /= sum;
}

bool vbxFitsInt32(std::int64_t value) { return value >= 0 && value <= std::numeric_limits<std::int32_t>::max(); }

// The warm start as one-hot rows over K clusters, a label clamped into [0, K − 1]; rows without a
// label stay zero, and without any label every entry is 1/K.
std::vector<double> vbxStartingGamma(const std::vector<std::int64_t>& labels, std::size_t n, std::size_t k) {
    std::vector<double> gamma(n * k, 0.0);
    if (labels.empty()) {
        std::fill(gamma.begin(), gamma.end(), 1.0 / static_cast<double>(k));
        return gamma;
    }
    const auto top = static_cast<std::int64_t>(k) - 1;
    for (std::size_t i = 0; i < std::min(labels.size(), n); ++i)
        gamma[i * k + static_cast<std::size_t>(std::clamp<std::int64_t>(labels[i], 0, top))] = 1.0;
    return gamma;
}

}  // namespace

VBxClustering::VBResult VBxClustering::runVB(std::span<const double> features, std::int64_t frameCount,
                                             std::int64_t dimension, std::span<const double> psi,
                                             std::vector<double> gamma, std::int64_t clusterCount, double fa,
                                             double fb, double smoothing, std::int64_t maxIterations,
                                             double tolerance) {
    if (!vbxFitsInt32(frameCount)) throw ASRError::processingFailed("VBx frame count exceeds supported range");
    if (!vbxFitsInt32(clusterCount)) throw ASRError::processingFailed("VBx speaker count exceeds supported range");
    if (!vbxFitsInt32(dimension)) throw ASRError::processingFailed("VBx feature dimension exceeds supported range");
    const auto n = static_cast<std::size_t>(frameCount);
    const auto k = static_cast<std::size_t>(clusterCount);
    const auto d = static_cast<std::size_t>(dimension);
    // Products of two 31-bit values cannot overflow 64 bits.
    if (features.size() != n * d || gamma.size() != n * k || psi.size() != d)
        throw ASRError::processingFailed("VBx buffers do not match their dimensions");

    if (smoothing >= 0)
        for (std::size_t i = 0; i < n; ++i) vbxSoftmaxRow(&gamma[i * k], k, smoothing);
    for (std::size_t i = 0; i < n; ++i) vbxNormaliseRow(&gamma[i * k], k);
    std::vector<double> pi(k, 1.0 / static_cast<double>(k));

    std::vector<double> phi(d);
    for (std::size_t j = 0; j < d; ++j) phi[j] = psi[j] > 1e-12 ? psi[j] : 1e-12;  // NaN too
    std::vector<double> rho(n * d);
    std::vector<double> g(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* x = &features[i * d];
        double squares = 0;
        for (std::size_t j = 0; j < d; ++j) {
            rho[i * d + j] = x[j] * std::sqrt(phi[j]);
            squares += x[j] * x[j];
        }
        g[i] = -0.5 * (squares + static_cast<double>(d) * vbxLn2Pi);
    }

    const double r = fa / fb;
    std::vector<double> counts(k), invL(k * d), alpha(k * d), constants(k), logWeights(k), row(k), scores(n * k);
    std::vector<double> elbos;
    elbos.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(maxIterations, 0, 1024)));
    for (std::int64_t it = 0; it < maxIterations; ++it) {
        vbxWeightedSums(gamma.data(), rho.data(), n, k, d, counts.data(), alpha.data());
        for (std::size_t c = 0; c < k; ++c) {
            double constant = 0;
            for (std::size_t j = 0; j < d; ++j) {
                const double denominator = phi[j] * (counts[c] * r) + 1.0;
                const double inv = denominator <= 1e-12 ? 1e12 : 1.0 / denominator;
                invL[c * d + j] = inv;
                const double a = (alpha[c * d + j] * inv) * r;
                alpha[c * d + j] = a;
                constant += (a * a + inv) * phi[j];
            }
            constants[c] = -0.5 * constant;
            logWeights[c] = std::log(std::max(pi[c], 1e-8));
        }

        vbxScores(rho.data(), alpha.data(), n, k, d, scores.data());
        double evidence = 0;
        std::fill(pi.begin(), pi.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            double m = -std::numeric_limits<double>::infinity();
            for (std::size_t c = 0; c < k; ++c) {
                row[c] = fa * (scores[i * k + c] + constants[c] + g[i]) + logWeights[c];
                m = std::max(m, row[c]);
            }
            double sum = 0;
            for (std::size_t c = 0; c < k; ++c) {
                row[c] = std::exp(row[c] - m);
                sum += row[c];
            }
            double* out = &gamma[i * k];
            // A NaN score makes the sum NaN; all scores −∞ make every exponential NaN.
            if (vbxUsableSum(sum)) {
                const double scale = 1.0 / sum;
                for (std::size_t c = 0; c < k; ++c) out[c] = row[c] * scale;
                evidence += std::log(sum) + m;
            } else {
                vbxUniformRow(out, k);
                evidence += m;
            }
            for (std::size_t c = 0; c < k; ++c) pi[c] += out[c];
        }
        double weightSum = 0;
        for (double w : pi) weightSum += w;
        if (vbxUsableSum(weightSum))
            for (double& w : pi) w /= weightSum;
        else
            std::fill(pi.begin(), pi.end(), 1.0 / static_cast<double>(k));

        double sumLogInv = 0, sumInv = 0, sumAlpha2 = 0;
        for (std::size_t e = 0; e < k * d; ++e) {
            sumLogInv += std::log(invL[e]);
            sumInv += invL[e];
            sumAlpha2 += alpha[e] * alpha[e];
        }
        const double elbo =
            evidence + (((sumLogInv - sumInv) - sumAlpha2) + static_cast<double>(k * d)) * (fb * 0.5);
        elbos.push_back(elbo);
        if (it > 0 && std::fabs(elbo - elbos[elbos.size() - 2]) < tolerance) break;
    }
    return {std::move(gamma), std::move(pi), std::move(elbos)};
}

VBxOutput VBxClustering::cluster(const std::vector<std::vector<double>>& features,
                                 const std::vector<std::int64_t>& initialLabels) const {
    VBxOutput output;
    const std::size_t n = features.size();
    if (n == 0) return output;
    const std::size_t d = features.front().size();
    if (d == 0) {
        logger.error("VBx received empty feature vectors");
        return output;
    }
    const ScopedSignpostInterval interval(signposter, "VBx Clustering Algorithm");

    std::vector<double> psi = pldaTransform.psi;
    if (psi.size() != d) {
        logger.warning("PLDA psi dimension (" + std::to_string(psi.size()) + ") mismatches rho dimension (" +
                       std::to_string(d) + "); falling back to identity");
        psi.assign(d, 1.0);
    }

    // A longer label list or a short row is the caller's mistake: no iteration runs on it.
    std::string rejection;
    if (initialLabels.size() > n)
        rejection = "VBx received " + std::to_string(initialLabels.size()) + " initial labels for " +
                    std::to_string(n) + " feature rows";
    for (std::size_t i = 0; i < n && rejection.empty(); ++i)
        if (features[i].size() != d)
            rejection = "VBx feature row " + std::to_string(i) + " has " + std::to_string(features[i].size()) +
                        " values; expected " + std::to_string(d);
    const std::vector<std::int64_t> labels(initialLabels.begin(),
                                           initialLabels.begin() + std::min(initialLabels.size(), n));

    std::map<std::int64_t, std::int64_t> histogram;
    for (std::int64_t label : labels) ++histogram[label];
    const std::size_t k = std::max<std::size_t>(1, histogram.size());
    logger.debug("VBx warm start clusters: " + std::to_string(k) + " histogram: " + countMapText(histogram));

    std::vector<double> start = vbxStartingGamma(labels, n, k);
    VBResult result;
    if (rejection.empty()) {
        std::vector<double> x;
        x.reserve(n * d);
        for (const auto& featureRow : features) x.insert(x.end(), featureRow.begin(), featureRow.end());
        try {
            result = runVB(x, static_cast<std::int64_t>(n), static_cast<std::int64_t>(d), psi, start,
                           static_cast<std::int64_t>(k), config.clustering.warmStartFa, config.clustering.warmStartFb,
                           vbxSmoothing, config.vbx.maxIterations, config.vbx.convergenceTolerance);
        } catch (const std::exception& error) {
            rejection = std::string("VBx failed to prepare BLAS arguments: ") + error.what();
        }
    }
    if (!rejection.empty()) {
        logger.error(rejection);
        result = {std::move(start), std::vector<double>(k, 1.0 / static_cast<double>(k)), {}};
    }

    output.gamma.reserve(n);
    std::vector<std::int64_t> hard(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto first = result.gamma.begin() + static_cast<std::ptrdiff_t>(i * k);
        output.gamma.emplace_back(first, first + static_cast<std::ptrdiff_t>(k));
        hard[i] = std::max_element(first, first + static_cast<std::ptrdiff_t>(k)) - first;
    }
    if (result.pi.empty()) {
        logger.debug("VBx mixture weights unavailable");
    } else {
        const auto [low, high] = std::minmax_element(result.pi.begin(), result.pi.end());
        logger.debug("VBx mixture weights – min: " + doubleText(*low) + ", max: " + doubleText(*high) +
                     ", count: " + std::to_string(k));
    }
    output.pi = std::move(result.pi);
    output.hardClusters = {std::move(hard)};
    output.numClusters = static_cast<std::int64_t>(k);
    output.elbos = std::move(result.elbos);
    output.wasAdjusted = false;
    output.originalClusterCount = std::nullopt;
    return output;
}

}  // namespace coravox
