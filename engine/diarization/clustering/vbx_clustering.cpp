#include "engine/diarization/clustering/vbx_clustering.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The rows [i, n) left over after the tiles, added one at a time.
void vbxAddRowsOneByOne(const double* const* gamma, const double* rho, std::size_t i, std::size_t n, std::size_t c0,
                        std::size_t c1, std::size_t d, double* sums, double* sumsRho) {
    for (; i < n; ++i)
        for (std::size_t c = c0; c < c1; ++c) {
            const double g = gamma[i][c];
            sums[c] += g;
            for (std::size_t j = 0; j < d; ++j) sumsRho[c * d + j] += g * rho[i * d + j];
        }
}

// Adds γᵀ·1 to sums (K) and γᵀ·ρ to sumsRho (K × D) for the clusters [c0, c1) (c0 even), in tiles of
// four rows of ρ by two clusters, so each load of a result lane carries eight products. Every
// cluster's sums come out the same whichever range it is computed in, and rows added in blocks of
// a multiple of eight add up as they do in one pass.
void vbxWeightedSumsBlock(const double* const* gamma, const double* rho, std::size_t n, std::size_t c0,
                          std::size_t c1, std::size_t d, double* sums, double* sumsRho) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const double *r0 = rho + i * d, *r1 = r0 + d, *r2 = r1 + d, *r3 = r2 + d;
        const double *g0 = gamma[i], *g1 = gamma[i + 1], *g2 = gamma[i + 2], *g3 = gamma[i + 3];
        std::size_t c = c0;
        for (; c + 2 <= c1; c += 2) {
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
        for (; c < c1; ++c) {
            const double a0 = g0[c], a1 = g1[c], a2 = g2[c], a3 = g3[c];
            sums[c] += (a0 + a1) + (a2 + a3);
            double* out = sumsRho + c * d;
            for (std::size_t j = 0; j < d; ++j) out[j] += (a0 * r0[j] + a1 * r1[j]) + (a2 * r2[j] + a3 * r3[j]);
        }
    }
    vbxAddRowsOneByOne(gamma, rho, i, n, c0, c1, d, sums, sumsRho);
}

// Whether the four-wide products may run (the tests compare both widths).
std::atomic<bool> vbxWideWanted{true};

#if defined(__x86_64__)
// Four-wide versions of both products for processors with AVX, chosen once at run time. Every lane
// does what the two-wide code does for its element, in the same order and without fused
// multiply-adds, so the results are the same bits on every processor.

bool vbxWide() {
    static const bool available = __builtin_cpu_supports("avx");
    return available && vbxWideWanted.load(std::memory_order_relaxed);
}

// Adds rows i … i + 3 of γᵀ·ρ, weighted (a0 … a3), to `acc` at component j, as the two-wide code does.
__attribute__((target("avx"))) inline __m256d vbxAddQuadWide(__m256d acc, const double* r, std::size_t d,
                                                             std::size_t j, const __m256d (&w)[4]) {
    const __m256d low = _mm256_add_pd(_mm256_mul_pd(w[0], _mm256_loadu_pd(r + j)),
                                      _mm256_mul_pd(w[1], _mm256_loadu_pd(r + d + j)));
    const __m256d high = _mm256_add_pd(_mm256_mul_pd(w[2], _mm256_loadu_pd(r + 2 * d + j)),
                                       _mm256_mul_pd(w[3], _mm256_loadu_pd(r + 3 * d + j)));
    return _mm256_add_pd(acc, _mm256_add_pd(low, high));
}

// vbxWeightedSumsBlock four lanes at a time. Two quads of rows are added to a cluster's sums in one
// pass over them, the first quad's sum before the second's, as two passes would add them.
__attribute__((target("avx"))) void vbxWeightedSumsBlockWide(const double* const* gamma, const double* rho,
                                                             std::size_t n, std::size_t c0, std::size_t c1,
                                                             std::size_t d, double* sums, double* sumsRho) {
    const auto quadTail = [d](double* out, const double* r, const double* a, std::size_t j) {
        for (; j < d; ++j) out[j] += (a[0] * r[j] + a[1] * r[d + j]) + (a[2] * r[2 * d + j] + a[3] * r[3 * d + j]);
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const double* r = rho + i * d;
        const double* s = r + 4 * d;
        for (std::size_t c = c0; c < c1; ++c) {
            const double a[4] = {gamma[i][c], gamma[i + 1][c], gamma[i + 2][c], gamma[i + 3][c]};
            const double b[4] = {gamma[i + 4][c], gamma[i + 5][c], gamma[i + 6][c], gamma[i + 7][c]};
            sums[c] += (a[0] + a[1]) + (a[2] + a[3]);
            sums[c] += (b[0] + b[1]) + (b[2] + b[3]);
            const __m256d wa[4] = {_mm256_set1_pd(a[0]), _mm256_set1_pd(a[1]), _mm256_set1_pd(a[2]),
                                   _mm256_set1_pd(a[3])};
            const __m256d wb[4] = {_mm256_set1_pd(b[0]), _mm256_set1_pd(b[1]), _mm256_set1_pd(b[2]),
                                   _mm256_set1_pd(b[3])};
            double* out = sumsRho + c * d;
            std::size_t j = 0;
            for (; j + 4 <= d; j += 4)
                _mm256_storeu_pd(out + j,
                                 vbxAddQuadWide(vbxAddQuadWide(_mm256_loadu_pd(out + j), r, d, j, wa), s, d, j, wb));
            quadTail(out, r, a, j);
            quadTail(out, s, b, j);
        }
    }
    for (; i + 4 <= n; i += 4) {
        const double* r = rho + i * d;
        for (std::size_t c = c0; c < c1; ++c) {
            const double a[4] = {gamma[i][c], gamma[i + 1][c], gamma[i + 2][c], gamma[i + 3][c]};
            sums[c] += (a[0] + a[1]) + (a[2] + a[3]);
            const __m256d wa[4] = {_mm256_set1_pd(a[0]), _mm256_set1_pd(a[1]), _mm256_set1_pd(a[2]),
                                   _mm256_set1_pd(a[3])};
            double* out = sumsRho + c * d;
            std::size_t j = 0;
            for (; j + 4 <= d; j += 4) _mm256_storeu_pd(out + j, vbxAddQuadWide(_mm256_loadu_pd(out + j), r, d, j, wa));
            quadTail(out, r, a, j);
        }
    }
    vbxAddRowsOneByOne(gamma, rho, i, n, c0, c1, d, sums, sumsRho);
}

// Four rows against four clusters whose α is packed pairwise (vbxPackPairs): each lane pair sums
// one row by one cluster over the even and the odd components, as the two-wide tiles do. `t` gets
// the sixteen sums row by row.
__attribute__((target("avx"))) void vbxScoreTileWide(const double* x0, const double* x1, const double* x2,
                                                     const double* x3, const double* pairA, const double* pairB,
                                                     std::size_t evenD, double* t) {
    __m256d s0a = _mm256_setzero_pd(), s0b = s0a, s1a = s0a, s1b = s0a, s2a = s0a, s2b = s0a, s3a = s0a, s3b = s0a;
    for (std::size_t j = 0; j < evenD; j += 2) {
        const __m256d ya = _mm256_loadu_pd(pairA + 2 * j), yb = _mm256_loadu_pd(pairB + 2 * j);
        __m256d x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(x0 + j));
        s0a = _mm256_add_pd(s0a, _mm256_mul_pd(x, ya));
        s0b = _mm256_add_pd(s0b, _mm256_mul_pd(x, yb));
        x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(x1 + j));
        s1a = _mm256_add_pd(s1a, _mm256_mul_pd(x, ya));
        s1b = _mm256_add_pd(s1b, _mm256_mul_pd(x, yb));
        x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(x2 + j));
        s2a = _mm256_add_pd(s2a, _mm256_mul_pd(x, ya));
        s2b = _mm256_add_pd(s2b, _mm256_mul_pd(x, yb));
        x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(x3 + j));
        s3a = _mm256_add_pd(s3a, _mm256_mul_pd(x, ya));
        s3b = _mm256_add_pd(s3b, _mm256_mul_pd(x, yb));
    }
    const __m256d sums[8] = {s0a, s0b, s1a, s1b, s2a, s2b, s3a, s3b};
    for (std::size_t q = 0; q < 8; ++q) {
        double v[4];
        _mm256_storeu_pd(v, sums[q]);
        t[2 * q] = v[0] + v[1];
        t[2 * q + 1] = v[2] + v[3];
    }
}
#else
bool vbxWide() { return false; }
#endif

// Clusters this many at a time keep their sums (or their α) in cache while all rows stream past.
constexpr std::size_t vbxClusterBlock = 128;

void vbxWeightedSums(const double* const* gamma, const double* rho, std::size_t n, std::size_t c0, std::size_t c1,
                     std::size_t d, double* sums, double* sumsRho) {
    for (std::size_t b = c0; b < c1; b += vbxClusterBlock) {
#if defined(__x86_64__)
        if (vbxWide()) {
            vbxWeightedSumsBlockWide(gamma, rho, n, b, std::min(c1, b + vbxClusterBlock), d, sums, sumsRho);
            continue;
        }
#endif
        vbxWeightedSumsBlock(gamma, rho, n, b, std::min(c1, b + vbxClusterBlock), d, sums, sumsRho);
    }
}

// α of the clusters in pairs, the even components of each pair interleaved as
// [y0[j], y0[j + 1], y1[j], y1[j + 1]]: what the four-wide score tiles load. An odd last cluster and
// an odd last component are left to the plain products.
std::vector<double> vbxPackPairs(const double* alpha, std::size_t k, std::size_t d) {
    const std::size_t evenD = d - d % 2;
    const std::size_t pairs = k / 2;
    std::vector<double> packed(pairs * 2 * evenD);
    for (std::size_t q = 0; q < pairs; ++q) {
        const double *y0 = alpha + 2 * q * d, *y1 = y0 + d;
        double* out = packed.data() + q * 2 * evenD;
        for (std::size_t j = 0; j < evenD; j += 2) {
            out[2 * j] = y0[j];
            out[2 * j + 1] = y0[j + 1];
            out[2 * j + 2] = y1[j];
            out[2 * j + 3] = y1[j + 1];
        }
    }
    return packed;
}

// Rows i and i + 1 by clusters c and c + 1, on two-wide vectors.
void vbxScorePairTile(const double* rho, const double* alpha, std::size_t i, std::size_t c, std::size_t d,
                      double* const* out) {
    const double *x0 = rho + i * d, *x1 = x0 + d;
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
    out[i][c] = t00;
    out[i][c + 1] = t01;
    out[i + 1][c] = t10;
    out[i + 1][c + 1] = t11;
}

#if defined(__x86_64__)
// Rows i … i + 3 by clusters c … c + 3 through the four-wide tile; the odd last component is added
// after the lanes, as the two-wide tile adds it.
void vbxScoreQuadTile(const double* rho, const double* alpha, const double* packed, std::size_t i, std::size_t c,
                      std::size_t d, double* const* out) {
    const std::size_t evenD = d - d % 2;
    const double* x = rho + i * d;
    double t[16];
    vbxScoreTileWide(x, x + d, x + 2 * d, x + 3 * d, packed + c * evenD, packed + (c + 2) * evenD, evenD, t);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t q = 0; q < 4; ++q) {
            double sum = t[4 * r + q];
            if (evenD < d) sum += rho[(i + r) * d + evenD] * alpha[(c + q) * d + evenD];
            out[i + r][c + q] = sum;
        }
}
#endif

// scores = ρ·αᵀ for the rows [i0, i1) (i0 even) into their rows of `out` (K each), in tiles of two
// rows by two clusters, or four by four where `packed` (vbxPackPairs of α, else null) is given.
// Every score comes out the same in either tile.
void vbxScores(const double* rho, const double* alpha, const double* packed, std::size_t i0, std::size_t i1,
               std::size_t k, std::size_t d, double* const* out) {
    // The clusters in pairs, block by block; an odd last cluster alone.
    const std::size_t paired = k - k % 2;
    for (std::size_t b = 0; b < paired; b += vbxClusterBlock) {
        const std::size_t e = std::min(paired, b + vbxClusterBlock);
        std::size_t i = i0;
#if defined(__x86_64__)
        if (packed != nullptr) {
            for (; i + 4 <= i1; i += 4) {
                std::size_t c = b;
                for (; c + 4 <= e; c += 4) vbxScoreQuadTile(rho, alpha, packed, i, c, d, out);
                for (; c < e; c += 2) {
                    vbxScorePairTile(rho, alpha, i, c, d, out);
                    vbxScorePairTile(rho, alpha, i + 2, c, d, out);
                }
            }
        }
#endif
        for (; i + 2 <= i1; i += 2)
            for (std::size_t c = b; c < e; c += 2) vbxScorePairTile(rho, alpha, i, c, d, out);
        for (; i < i1; ++i)
            for (std::size_t c = b; c < e; ++c) out[i][c] = vbxDot(rho + i * d, alpha + c * d, d);
    }
    for (std::size_t c = paired; c < k; ++c) {
        for (std::size_t i = i0; i < i1; ++i) out[i][c] = vbxDot(rho + i * d, alpha + c * d, d);
    }
}

// body(begin, end) over [0, count) in contiguous blocks whose bounds are multiples of `grain`; on up
// to four threads when `work` (multiply-adds) pays for them. Each block writes only its own
// outputs, so the result does not depend on the split. A block that fails (say, out of memory)
// fails the call once every block has ended, as it would on one thread; a thread that cannot be
// started leaves its block to the caller's thread.
template <typename Body>
void vbxInBlocks(std::size_t count, std::size_t grain, double work, const Body& body) {
    constexpr double kWorkPerThread = 2e7;
    // Asked once: the question costs a system call, and blocks of rows ask it many times a run.
    static const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto wanted = static_cast<std::size_t>(std::clamp(work / kWorkPerThread, 1.0, 4.0));
    const std::size_t threads = std::min({wanted, hardware, std::max<std::size_t>(1, count / grain)});
    if (threads <= 1) {
        body(std::size_t{0}, count);
        return;
    }
    const std::size_t step = (count / grain + threads - 1) / threads * grain;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t begin = 0; begin < count; begin += step) blocks.emplace_back(begin, std::min(count, begin + step));
    std::vector<std::exception_ptr> errors(blocks.size());
    const auto run = [&body, &blocks, &errors](std::size_t b) {
        try {
            body(blocks[b].first, blocks[b].second);
        } catch (...) {
            errors[b] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::vector<std::size_t> leftOver;
    workers.reserve(blocks.size());
    for (std::size_t b = 1; b < blocks.size(); ++b) {
        try {
            workers.emplace_back(run, b);
        } catch (const std::system_error&) {
            leftOver.push_back(b);
        }
    }
    run(0);
    for (const std::size_t b : leftOver) run(b);
    for (auto& worker : workers) worker.join();
    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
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
std::vector<std::vector<double>> vbxStartingRows(const std::vector<std::int64_t>& labels, std::size_t n,
                                                 std::size_t k) {
    if (labels.empty()) return std::vector<std::vector<double>>(n, std::vector<double>(k, 1.0 / static_cast<double>(k)));
    std::vector<std::vector<double>> rows(n, std::vector<double>(k, 0.0));
    const auto top = static_cast<std::int64_t>(k) - 1;
    for (std::size_t i = 0; i < std::min(labels.size(), n); ++i)
        rows[i][static_cast<std::size_t>(std::clamp<std::int64_t>(labels[i], 0, top))] = 1.0;
    return rows;
}

// What the iterations hand back. A cluster whose weight falls to the epsilon leaves them between
// iterations; the responsibilities are made a block of rows at a time and folded into the next
// iteration's sums at once, so they never exist at the warm start's width for every row.
struct VbxRun {
    std::vector<std::vector<double>> gamma;  // n rows, one column per cluster in `columns`
    std::vector<std::size_t> columns;        // the warm-start cluster of each column, ascending
    std::vector<std::size_t> best;           // the warm-start cluster of each row's largest value
    std::vector<double> pi;                  // over all k warm-start clusters, 0 for a dropped one
    std::vector<double> elbos;
};

// Which clusters the responsibilities of the result keep: every one still in the run, or only
// those that are some row's best (all a caller of cluster() can use).
enum class VbxColumns { active, best };

void vbxCheckRange(std::int64_t frameCount, std::int64_t dimension, std::int64_t clusterCount) {
    if (!vbxFitsInt32(frameCount)) throw ASRError::processingFailed("VBx frame count exceeds supported range");
    if (!vbxFitsInt32(clusterCount)) throw ASRError::processingFailed("VBx speaker count exceeds supported range");
    if (!vbxFitsInt32(dimension)) throw ASRError::processingFailed("VBx feature dimension exceeds supported range");
}

// Where the iterations start: dense rows of k values, or the warm-start labels as one-hot rows
// (vbxStartingRows), which the first iteration reads without making them dense.
struct VbxStart {
    std::vector<std::vector<double>> rows;
    const std::vector<std::int64_t>* labels = nullptr;
};

// The smoothed and normalised start of one row with its label in column 0 (or of a row without a
// label): every labelled row holds `label` in its own column and `other` elsewhere.
struct VbxOneHotValues {
    double label = 0;
    double other = 0;
    double unlabelled = 0;
};

VbxOneHotValues vbxOneHotValues(std::size_t k, bool anyLabel, double smoothing) {
    const auto startOf = [&](std::vector<double> row) {
        if (smoothing >= 0) vbxSoftmaxRow(row.data(), k, smoothing);
        vbxNormaliseRow(row.data(), k);
        return row;
    };
    std::vector<double> oneHot(k, 0.0);
    oneHot[0] = 1.0;
    const std::vector<double> labelled = startOf(std::move(oneHot));
    const std::vector<double> plain = startOf(std::vector<double>(k, anyLabel ? 0.0 : 1.0 / static_cast<double>(k)));
    return {labelled[0], k > 1 ? labelled[1] : 0.0, plain[0]};
}

// γᵀ·1 and γᵀ·ρ of the one-hot start in O(n·d + k·d): every row adds its base value to all
// clusters and the rest to its own.
void vbxOneHotSums(const std::vector<std::int64_t>& labels, const VbxOneHotValues& values, const double* rho,
                   std::size_t n, std::size_t k, std::size_t d, double* sums, double* sumsRho) {
    double base = 0;
    std::vector<double> baseRho(d, 0.0);
    std::fill(sums, sums + k, 0.0);
    std::fill(sumsRho, sumsRho + k * d, 0.0);
    const auto top = static_cast<std::int64_t>(k) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const bool labelled = i < labels.size();
        const double rowBase = labelled ? values.other : values.unlabelled;
        base += rowBase;
        for (std::size_t j = 0; j < d; ++j) baseRho[j] += rowBase * rho[i * d + j];
        if (!labelled) continue;
        const auto c = static_cast<std::size_t>(std::clamp<std::int64_t>(labels[i], 0, top));
        const double extra = values.label - values.other;
        sums[c] += extra;
        for (std::size_t j = 0; j < d; ++j) sumsRho[c * d + j] += extra * rho[i * d + j];
    }
    for (std::size_t c = 0; c < k; ++c) {
        sums[c] += base;
        for (std::size_t j = 0; j < d; ++j) sumsRho[c * d + j] += baseRho[j];
    }
}

// Rows scored and folded at a time over k clusters: about two million responsibilities, at least
// 256 rows, a multiple of eight so that the sums add as in one pass.
std::size_t vbxRowBlock(std::size_t k) {
    const std::size_t rows = std::max<std::size_t>(256, (std::size_t{1} << 21) / std::max<std::size_t>(k, 1));
    return rows - rows % 8;
}

// One iteration's parameters over its active clusters, and the responsibilities they give.
struct VbxScoring {
    const double* rho = nullptr;
    const double* g = nullptr;
    std::vector<double> alpha, constants, logWeights, packed;
    double fa = 0;
    std::size_t k = 0;
    std::size_t d = 0;

    // γ of the rows [b0, b1) (b0 even) into out[b0 … b1), each row's log-evidence into evidence.
    // The scores take the place of the responsibilities they are made from.
    void responsibilities(std::size_t b0, std::size_t b1, double* const* out, double* evidence) const {
        const std::size_t count = b1 - b0;
        const double products = static_cast<double>(count) * static_cast<double>(k) * static_cast<double>(d);
        const double* packedAlpha = packed.empty() ? nullptr : packed.data();
        vbxInBlocks(count, 2, products, [&](std::size_t i0, std::size_t i1) {
            vbxScores(rho, alpha.data(), packedAlpha, b0 + i0, b0 + i1, k, d, out);
        });
        vbxInBlocks(count, 1, static_cast<double>(count) * static_cast<double>(k) * 16.0,
                    [&](std::size_t i0, std::size_t i1) {
                        for (std::size_t i = b0 + i0; i < b0 + i1; ++i) {
                            double* row = out[i];
                            double m = -std::numeric_limits<double>::infinity();
                            for (std::size_t c = 0; c < k; ++c) {
                                row[c] = fa * (row[c] + constants[c] + g[i]) + logWeights[c];
                                m = std::max(m, row[c]);
                            }
                            double sum = 0;
                            for (std::size_t c = 0; c < k; ++c) {
                                row[c] = std::exp(row[c] - m);
                                sum += row[c];
                            }
                            // A NaN score makes the sum NaN; all scores −∞ make every exponential NaN.
                            if (vbxUsableSum(sum)) {
                                const double scale = 1.0 / sum;
                                for (std::size_t c = 0; c < k; ++c) row[c] *= scale;
                                evidence[i] = std::log(sum) + m;
                            } else {
                                vbxUniformRow(row, k);
                                evidence[i] = m;
                            }
                        }
                    });
    }
};

// The first column of a row's largest value.
std::size_t vbxBestColumn(const double* row, std::size_t k) {
    return static_cast<std::size_t>(std::max_element(row, row + k) - row);
}

// The iterations; `features` n × d row-major. Starts from `start.rows` (n × k), or from the labels
// without making them dense.
VbxRun vbxRun(std::span<const double> features, std::size_t n, std::size_t d, std::span<const double> psi,
              VbxStart start, std::size_t k, double fa, double fb, double smoothing, std::int64_t maxIterations,
              double tolerance, VbxColumns keep) {
    const bool oneHotStart = start.labels != nullptr && maxIterations > 0;
    std::vector<std::vector<double>> gamma = std::move(start.rows);
    if (start.labels != nullptr && !oneHotStart) gamma = vbxStartingRows(*start.labels, n, k);
    if (!oneHotStart) {
        if (smoothing >= 0)
            for (auto& row : gamma) vbxSoftmaxRow(row.data(), k, smoothing);
        for (auto& row : gamma) vbxNormaliseRow(row.data(), k);
    }
    VbxRun run;
    std::vector<std::size_t> active(k);
    for (std::size_t c = 0; c < k; ++c) active[c] = c;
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

    // γᵀ·1 and γᵀ·ρ of the start, over the active clusters.
    std::vector<double> counts(k, 0.0), sums(k * d, 0.0);
    std::vector<double*> rows(n);
    if (maxIterations > 0) {
        if (oneHotStart) {
            vbxOneHotSums(*start.labels, vbxOneHotValues(k, !start.labels->empty(), smoothing), rho.data(), n, k, d,
                          counts.data(), sums.data());
        } else {
            for (std::size_t i = 0; i < n; ++i) rows[i] = gamma[i].data();
            vbxInBlocks(k, 2, static_cast<double>(n) * static_cast<double>(k) * static_cast<double>(d),
                        [&](std::size_t c0, std::size_t c1) {
                            vbxWeightedSums(rows.data(), rho.data(), n, c0, c1, d, counts.data(), sums.data());
                        });
            gamma = {};
        }
    }

    const double r = fa / fb;
    VbxScoring scoring;
    scoring.rho = rho.data();
    scoring.g = g.data();
    scoring.fa = fa;
    scoring.d = d;
    std::vector<double> invL, rowEvidence(n), block, nextCounts, nextSums;
    bool wholeInBlock = false;
    std::vector<std::size_t> best(n, 0);
    std::vector<double>& elbos = run.elbos;
    elbos.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(maxIterations, 0, 1024)));
    for (std::int64_t it = 0; it < maxIterations; ++it) {
        const std::size_t kk = active.size();
        scoring.k = kk;
        invL.assign(kk * d, 0.0);
        scoring.alpha.assign(kk * d, 0.0);
        scoring.constants.assign(kk, 0.0);
        scoring.logWeights.assign(kk, 0.0);
        for (std::size_t c = 0; c < kk; ++c) {
            double constant = 0;
            for (std::size_t j = 0; j < d; ++j) {
                const double denominator = phi[j] * (counts[c] * r) + 1.0;
                const double inv = denominator <= 1e-12 ? 1e12 : 1.0 / denominator;
                invL[c * d + j] = inv;
                const double a = (sums[c * d + j] * inv) * r;
                scoring.alpha[c * d + j] = a;
                constant += (a * a + inv) * phi[j];
            }
            scoring.constants[c] = -0.5 * constant;
            scoring.logWeights[c] = std::log(std::max(pi[c], 1e-8));
        }
        scoring.packed = vbxWide() ? vbxPackPairs(scoring.alpha.data(), kk, d) : std::vector<double>{};

        // Each block of rows: its responsibilities, folded into π and the next iteration's sums.
        const bool last = it + 1 >= maxIterations;
        nextCounts.assign(last ? 0 : kk, 0.0);
        nextSums.assign(last ? 0 : kk * d, 0.0);
        const std::size_t blockRows = vbxRowBlock(kk);
        // Rows that fit one block keep their responsibilities until the pass ends, so the sums wait
        // for the clusters that stay (as do the result's columns).
        wholeInBlock = n <= blockRows;
        if (block.size() < std::min(n, blockRows) * kk) {
            block = {};  // freed first: growing in place would double it while copying
            block.resize(std::min(n, blockRows) * kk);
        }
        std::fill(pi.begin(), pi.end(), 0.0);
        for (std::size_t b0 = 0; b0 < n; b0 += blockRows) {
            const std::size_t b1 = std::min(n, b0 + blockRows);
            for (std::size_t i = b0; i < b1; ++i) rows[i] = block.data() + (i - b0) * kk;
            scoring.responsibilities(b0, b1, rows.data(), rowEvidence.data());
            for (std::size_t i = b0; i < b1; ++i) {
                best[i] = vbxBestColumn(rows[i], kk);
                for (std::size_t c = 0; c < kk; ++c) pi[c] += rows[i][c];
            }
            if (last || wholeInBlock) continue;
            const double products = static_cast<double>(b1 - b0) * static_cast<double>(kk) * static_cast<double>(d);
            vbxInBlocks(kk, 2, products, [&](std::size_t c0, std::size_t c1) {
                vbxWeightedSums(rows.data() + b0, rho.data() + b0 * d, b1 - b0, c0, c1, d, nextCounts.data(),
                                nextSums.data());
            });
        }
        double evidence = 0;
        for (std::size_t i = 0; i < n; ++i) evidence += rowEvidence[i];
        double weightSum = 0;
        for (double w : pi) weightSum += w;
        if (vbxUsableSum(weightSum))
            for (double& w : pi) w /= weightSum;
        else
            std::fill(pi.begin(), pi.end(), 1.0 / static_cast<double>(kk));

        double sumLogInv = 0, sumInv = 0, sumAlpha2 = 0;
        for (std::size_t e = 0; e < kk * d; ++e) {
            sumLogInv += std::log(invL[e]);
            sumInv += invL[e];
            sumAlpha2 += scoring.alpha[e] * scoring.alpha[e];
        }
        // A cluster without weight has inv ≈ 1 and α ≈ 0 and adds nothing here.
        const double elbo =
            evidence + (((sumLogInv - sumInv) - sumAlpha2) + static_cast<double>(kk * d)) * (fb * 0.5);
        elbos.push_back(elbo);
        if (it > 0 && std::fabs(elbo - elbos[elbos.size() - 2]) < tolerance) break;
        if (last) break;

        std::vector<std::size_t> kept;
        for (std::size_t c = 0; c < kk; ++c)
            if (pi[c] > VBxOutput::activeClusterEpsilon) kept.push_back(c);
        if (kept.empty()) {
            kept.resize(kk);
            std::iota(kept.begin(), kept.end(), 0);
        }
        const std::size_t m = kept.size();
        counts.assign(m, 0.0);
        sums.assign(m * d, 0.0);
        if (wholeInBlock) {
            // The kept columns move left within the block (never past what is still to be read).
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t c = 0; c < m; ++c) block[i * m + c] = block[i * kk + kept[c]];
                rows[i] = block.data() + i * m;
            }
            vbxInBlocks(m, 2, static_cast<double>(n) * static_cast<double>(m) * static_cast<double>(d),
                        [&](std::size_t c0, std::size_t c1) {
                            vbxWeightedSums(rows.data(), rho.data(), n, c0, c1, d, counts.data(), sums.data());
                        });
        } else {
            for (std::size_t c = 0; c < m; ++c) {
                counts[c] = nextCounts[kept[c]];
                std::copy_n(nextSums.begin() + static_cast<std::ptrdiff_t>(kept[c] * d), d,
                            sums.begin() + static_cast<std::ptrdiff_t>(c * d));
            }
        }
        std::vector<std::size_t> stillActive(m);
        std::vector<double> weights(m);
        for (std::size_t c = 0; c < m; ++c) {
            stillActive[c] = active[kept[c]];
            weights[c] = pi[kept[c]];
        }
        active = std::move(stillActive);
        pi = std::move(weights);
    }

    // The result's columns, as positions among the active clusters.
    const std::size_t kk = active.size();
    const bool iterated = !elbos.empty();
    if (!iterated)
        for (std::size_t i = 0; i < n; ++i) best[i] = vbxBestColumn(gamma[i].data(), kk);
    std::vector<std::size_t> positions;
    if (keep == VbxColumns::best) {
        std::vector<bool> wins(kk, false);
        for (std::size_t i = 0; i < n; ++i) wins[best[i]] = true;
        for (std::size_t c = 0; c < kk; ++c)
            if (wins[c]) positions.push_back(c);
    } else {
        positions.resize(kk);
        std::iota(positions.begin(), positions.end(), 0);
    }
    run.columns.resize(positions.size());
    for (std::size_t c = 0; c < positions.size(); ++c) run.columns[c] = active[positions[c]];
    run.best.resize(n);
    for (std::size_t i = 0; i < n; ++i) run.best[i] = active[best[i]];
    run.pi.assign(k, 0.0);
    for (std::size_t c = 0; c < kk; ++c) run.pi[active[c]] = pi[c];

    // The last iteration's responsibilities over the result's columns: still in the block when the
    // rows fit one, else made again from its parameters (the same bits); without iterations, the
    // start's.
    const auto narrowed = [&](const double* row) {
        std::vector<double> out(positions.size());
        for (std::size_t c = 0; c < positions.size(); ++c) out[c] = row[positions[c]];
        return out;
    };
    run.gamma.resize(n);
    if (!iterated) {
        if (positions.size() == kk) {
            run.gamma = std::move(gamma);
        } else {
            for (std::size_t i = 0; i < n; ++i) run.gamma[i] = narrowed(gamma[i].data());
        }
        return run;
    }
    if (wholeInBlock) {
        for (std::size_t i = 0; i < n; ++i) run.gamma[i] = narrowed(rows[i]);
        return run;
    }
    block = {};
    const std::size_t blockRows = vbxRowBlock(kk);
    std::vector<double> again(std::min(n, blockRows) * kk);
    for (std::size_t b0 = 0; b0 < n; b0 += blockRows) {
        const std::size_t b1 = std::min(n, b0 + blockRows);
        for (std::size_t i = b0; i < b1; ++i) rows[i] = again.data() + (i - b0) * kk;
        scoring.responsibilities(b0, b1, rows.data(), rowEvidence.data());
        for (std::size_t i = b0; i < b1; ++i) run.gamma[i] = narrowed(rows[i]);
    }
    return run;
}

}  // namespace

namespace vbxtesting {

void useWideProducts(bool wide) { vbxWideWanted.store(wide, std::memory_order_relaxed); }

}  // namespace vbxtesting

VBxClustering::VBResult VBxClustering::runVB(std::span<const double> features, std::int64_t frameCount,
                                             std::int64_t dimension, std::span<const double> psi,
                                             std::vector<double> gamma, std::int64_t clusterCount, double fa,
                                             double fb, double smoothing, std::int64_t maxIterations,
                                             double tolerance) {
    vbxCheckRange(frameCount, dimension, clusterCount);
    const auto n = static_cast<std::size_t>(frameCount);
    const auto k = static_cast<std::size_t>(clusterCount);
    const auto d = static_cast<std::size_t>(dimension);
    // Products of two 31-bit values cannot overflow 64 bits.
    if (features.size() != n * d || gamma.size() != n * k || psi.size() != d)
        throw ASRError::processingFailed("VBx buffers do not match their dimensions");

    std::vector<std::vector<double>> rows(n);
    for (std::size_t i = 0; i < n; ++i)
        rows[i].assign(gamma.begin() + static_cast<std::ptrdiff_t>(i * k),
                       gamma.begin() + static_cast<std::ptrdiff_t>((i + 1) * k));
    gamma = {};
    VbxRun run = vbxRun(features, n, d, psi, VbxStart{std::move(rows), nullptr}, k, fa, fb, smoothing, maxIterations,
                        tolerance, VbxColumns::active);
    // All k columns, as the caller's start had them; a dropped cluster answers 0.
    VBResult result;
    result.gamma.assign(n * k, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < run.columns.size(); ++c) result.gamma[i * k + run.columns[c]] = run.gamma[i][c];
    result.pi = std::move(run.pi);
    result.elbos = std::move(run.elbos);
    return result;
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

    VbxRun run;
    if (rejection.empty()) {
        std::vector<double> x;
        x.reserve(n * d);
        for (const auto& featureRow : features) x.insert(x.end(), featureRow.begin(), featureRow.end());
        try {
            vbxCheckRange(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d), static_cast<std::int64_t>(k));
            run = vbxRun(x, n, d, psi, VbxStart{{}, &labels}, k, config.clustering.warmStartFa,
                         config.clustering.warmStartFb, vbxSmoothing, config.vbx.maxIterations,
                         config.vbx.convergenceTolerance, VbxColumns::best);
        } catch (const std::exception& error) {
            rejection = std::string("VBx failed to prepare BLAS arguments: ") + error.what();
        }
    }
    if (!rejection.empty()) {
        logger.error(rejection);
        run = {vbxStartingRows(labels, n, k), std::vector<std::size_t>(k), std::vector<std::size_t>(n),
               std::vector<double>(k, 1.0 / static_cast<double>(k)), {}};
        std::iota(run.columns.begin(), run.columns.end(), 0);
        for (std::size_t i = 0; i < n; ++i) run.best[i] = vbxBestColumn(run.gamma[i].data(), k);
    }

    std::vector<std::int64_t> hard(run.best.begin(), run.best.end());
    if (run.pi.empty()) {
        logger.debug("VBx mixture weights unavailable");
    } else {
        const auto [low, high] = std::minmax_element(run.pi.begin(), run.pi.end());
        logger.debug("VBx mixture weights – min: " + doubleText(*low) + ", max: " + doubleText(*high) +
                     ", count: " + std::to_string(k));
    }
    output.gamma = std::move(run.gamma);
    if (run.columns.size() != k) output.gammaClusters.assign(run.columns.begin(), run.columns.end());
    output.pi = std::move(run.pi);
    output.hardClusters = {std::move(hard)};
    output.numClusters = static_cast<std::int64_t>(k);
    output.elbos = std::move(run.elbos);
    output.wasAdjusted = false;
    output.originalClusterCount = std::nullopt;
    return output;
}

}  // namespace coravox
