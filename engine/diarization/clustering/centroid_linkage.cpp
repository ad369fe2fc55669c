#include "engine/diarization/clustering/centroid_linkage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/diarization/clustering/linkage_boundary.h"

namespace coravox::linkage {
namespace {

constexpr std::size_t kInt32Max = 2147483647;
constexpr std::size_t kMaxPoints = std::size_t{1} << 30;

struct NaNDistance {};

// Nearest-neighbour chain bookkeeping of the generic agglomerative algorithm,
// specialised for centroid linkage. Ties are resolved by the order of these
// steps, so they follow the published algorithm exactly.
class CentroidLinkage {
public:
    // `helpers` threads share the first nearest-neighbour pass and the long scans of the merges with
    // the caller.
    CentroidLinkage(const double* data, std::int32_t n, std::size_t dim, std::size_t centroidCount,
                    std::size_t helpers)
        : data_(data),
          helpers_(helpers),
          n_(n),
          dim_(dim),
          centroids_(centroidCount, 0.0),
          members_(static_cast<std::size_t>(2 * n - 1), 0),
          merges_(static_cast<std::size_t>(n - 1)),
          candidate_(static_cast<std::size_t>(2 * n - 2), 0),
          mindist_(static_cast<std::size_t>(2 * n - 2), 0.0),
          successor_(static_cast<std::size_t>(2 * n), 0),
          predecessor_(static_cast<std::size_t>(2 * n), 0),
          heap_(static_cast<std::size_t>(n - 1), 0),
          position_(static_cast<std::size_t>(2 * n - 2), 0),
          finite_(static_cast<std::size_t>(2 * n - 1), 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            members_[static_cast<std::size_t>(i)] = 1;
            finite_[static_cast<std::size_t>(i)] = allFinite(coordinates(i));
        }
        for (std::int32_t i = 0; i < 2 * n - 1; ++i) {
            successor_[static_cast<std::size_t>(i)] = i + 1;
            predecessor_[static_cast<std::size_t>(i) + 1] = i;
        }
    }

    ~CentroidLinkage() { stopTeam(); }

    void run(double* out) {
        const std::int32_t n = n_;
        firstNeighbours();
        startTeam();

        heapSize_ = n - 1;
        for (std::int32_t p = 0; p < heapSize_; ++p) {
            heap_[at(p)] = p + 1;
            position_[at(p + 1)] = p;
        }
        for (std::int32_t p = heapSize_ / 2 - 1; p >= 0; --p) siftDown(p);

        for (std::int32_t i = n; i <= 2 * n - 2; ++i) {
            std::int32_t idx1 = heap_[0];
            while (inactive(candidate_[at(idx1)])) {
                const Nearest nearest = nearestActiveBelow(idx1);
                candidate_[at(idx1)] = nearest.id;
                mindist_[at(idx1)] = nearest.distance;
                siftDown(position_[at(idx1)]);
                idx1 = heap_[0];
            }
            const std::int32_t idx2 = candidate_[at(idx1)];
            deactivate(idx1);
            deactivate(idx2);
            merges_[at(i - n)] = {idx1, idx2, mindist_[at(idx1)]};

            if (i == 2 * n - 2) break;
            const double m1 = static_cast<double>(members_[at(idx1)]);
            const double m2 = static_cast<double>(members_[at(idx2)]);
            const double* c1 = coordinates(idx1);
            const double* c2 = coordinates(idx2);
            double* merged = centroids_.data() + static_cast<std::size_t>(i - n) * dim_;
            for (std::size_t k = 0; k < dim_; ++k) merged[k] = (c1[k] * m1 + c2[k] * m2) / (m1 + m2);
            finite_[at(i)] = allFinite(merged);
            members_[at(i)] = members_[at(idx1)] + members_[at(idx2)];

            const Nearest nearest = nearestActiveBelow(i);
            candidate_[at(i)] = nearest.id;
            mindist_[at(i)] = nearest.distance;
            heapRemove(idx2 < start_ ? start_ : idx2);
            heapReplace(idx1, i, nearest.distance);
        }

        // Rows are complete before anything reaches the caller's buffer.
        for (std::size_t k = 0; k < merges_.size(); ++k) {
            const Merge& m = merges_[k];
            const std::int32_t low = m.first < m.second ? m.first : m.second;
            const std::int32_t high = m.first < m.second ? m.second : m.first;
            double* row = out + 4 * k;
            row[0] = static_cast<double>(low);
            row[1] = static_cast<double>(high);
            row[2] = std::sqrt(m.squaredDistance);
            row[3] = size(out, low) + size(out, high);
        }
    }

private:
    // Each point's nearest predecessor. Rows are independent, so `helpers_` threads share them with
    // the caller, row i going to thread i mod T; every row's answer is the one a single thread
    // would give.
    void firstNeighbours() {
        const std::int32_t n = n_;
        const auto rows = [this, n](std::int32_t first, std::int32_t stride) {
            std::int32_t batch[kBatch];
            for (std::int32_t i = first; i < n; i += stride) {
                Nearest nearest{0, std::numeric_limits<double>::infinity()};
                for (std::int32_t j = 0; j < i;) {
                    std::int32_t count = 0;
                    while (count < kBatch && j < i) batch[count++] = j++;
                    offer(i, batch, count, nearest);
                }
                mindist_[at(i)] = nearest.distance;
                candidate_[at(i)] = nearest.id;
            }
        };
        const auto threads = static_cast<std::int32_t>(std::min<std::size_t>(helpers_, 63) + 1);
        if (threads <= 1) {
            rows(1, 1);
            return;
        }
        // A NaN distance ends that thread's share and fails the whole run once all have ended.
        std::vector<char> failed(static_cast<std::size_t>(threads), 0);
        const auto share = [&](std::int32_t t) {
            try {
                rows(1 + t, threads);
            } catch (const NaNDistance&) {
                failed[static_cast<std::size_t>(t)] = 1;
            }
        };
        std::vector<std::thread> workers;
        std::vector<std::int32_t> leftOver;
        for (std::int32_t t = 1; t < threads; ++t) {
            try {
                workers.emplace_back(share, t);
            } catch (const std::system_error&) {
                leftOver.push_back(t);
            }
        }
        share(0);
        for (const std::int32_t t : leftOver) share(t);
        for (auto& worker : workers) worker.join();
        for (const char f : failed)
            if (f) throw NaNDistance{};
    }

    struct Merge {
        std::int32_t first = 0;
        std::int32_t second = 0;
        double squaredDistance = 0;
    };

    static std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

    double size(const double* out, std::int32_t id) const {
        return id < n_ ? 1.0 : out[4 * static_cast<std::size_t>(id - n_) + 3];
    }

    const double* coordinates(std::int32_t id) const {
        return id < n_ ? data_ + static_cast<std::size_t>(id) * dim_
                       : centroids_.data() + static_cast<std::size_t>(id - n_) * dim_;
    }

    struct Nearest {
        std::int32_t id = 0;
        double distance = 0;
    };
    static constexpr std::int32_t kBatch = 8;
    // Scans of this many ids or more are shared among the helpers.
    static constexpr std::size_t kSharedScanFrom = 1024;
    static constexpr std::size_t kCheckEvery = 16;
    using Pair = double __attribute__((vector_size(16)));

    // Squared distances from `a` to up to kBatch ids, each summed over the components in index
    // order; the independent sums run side by side so that their additions overlap. A full batch
    // may stop early once every partial sum has reached `bound`: the terms are never negative, so
    // rounding keeps each final sum at or above its partial one, and such an id cannot be strictly
    // nearer than `bound`. Only ids whose coordinates are all finite stop early, so a NaN distance
    // is never left uncomputed.
    void distances(std::int32_t a, const std::int32_t* ids, std::int32_t count, double* sums,
                   double bound = std::numeric_limits<double>::infinity()) const {
        const double* x = coordinates(a);
        if (count == kBatch) {
            if (!finite_[at(a)]) bound = std::numeric_limits<double>::infinity();
            for (std::int32_t b = 0; b < kBatch; ++b)
                if (!finite_[at(ids[b])]) bound = std::numeric_limits<double>::infinity();
            const double* y0 = coordinates(ids[0]);
            const double* y1 = coordinates(ids[1]);
            const double* y2 = coordinates(ids[2]);
            const double* y3 = coordinates(ids[3]);
            const double* y4 = coordinates(ids[4]);
            const double* y5 = coordinates(ids[5]);
            const double* y6 = coordinates(ids[6]);
            const double* y7 = coordinates(ids[7]);
            // Two ids per vector lane pair: each lane still sums its own id's squares in index
            // order, so the sums are those of one id at a time.
            Pair s01 = {0, 0}, s23 = {0, 0}, s45 = {0, 0}, s67 = {0, 0};
            for (std::size_t k = 0; k < dim_; ++k) {
                const Pair xk = {x[k], x[k]};
                const Pair d01 = xk - Pair{y0[k], y1[k]};
                const Pair d23 = xk - Pair{y2[k], y3[k]};
                const Pair d45 = xk - Pair{y4[k], y5[k]};
                const Pair d67 = xk - Pair{y6[k], y7[k]};
                s01 += d01 * d01;
                s23 += d23 * d23;
                s45 += d45 * d45;
                s67 += d67 * d67;
                if ((k + 1) % kCheckEvery == 0 && s01[0] >= bound && s01[1] >= bound && s23[0] >= bound &&
                    s23[1] >= bound && s45[0] >= bound && s45[1] >= bound && s67[0] >= bound && s67[1] >= bound)
                    break;
            }
            sums[0] = s01[0];
            sums[1] = s01[1];
            sums[2] = s23[0];
            sums[3] = s23[1];
            sums[4] = s45[0];
            sums[5] = s45[1];
            sums[6] = s67[0];
            sums[7] = s67[1];
        } else {
            for (std::int32_t b = 0; b < count; ++b) {
                const double* y = coordinates(ids[b]);
                double sum = 0;
                for (std::size_t k = 0; k < dim_; ++k) {
                    const double diff = x[k] - y[k];
                    sum += diff * diff;
                }
                sums[b] = sum;
            }
        }
        for (std::int32_t b = 0; b < count; ++b) {
            if (std::isnan(sums[b])) throw NaNDistance{};
        }
    }

    // Only a strictly smaller distance replaces the nearest so far, so ties keep the earlier id.
    void offer(std::int32_t a, const std::int32_t* ids, std::int32_t count, Nearest& nearest) const {
        double sums[kBatch];
        distances(a, ids, count, sums, nearest.distance);
        for (std::int32_t b = 0; b < count; ++b) {
            if (sums[b] < nearest.distance) nearest = {ids[b], sums[b]};
        }
    }

    // The nearest of the active ids below `id`, starting from the list's start.
    Nearest nearestActiveBelow(std::int32_t id) {
        scan_.clear();
        for (std::int32_t j = start_; j < id; j = successor_[at(j)]) scan_.push_back(j);
        if (team_.empty() || scan_.size() < kSharedScanFrom) return nearestAmong(id, scan_.data(), scan_.size());
        return sharedNearest(id);
    }

    // The nearest of `count` ids (at least one) in list order: the first at once, the rest in
    // batches bounded by the nearest so far.
    Nearest nearestAmong(std::int32_t id, const std::int32_t* ids, std::size_t count) const {
        double first = 0;
        distances(id, ids, 1, &first);
        Nearest nearest{ids[0], first};
        for (std::size_t j = 1; j < count;) {
            const auto batch = static_cast<std::int32_t>(std::min<std::size_t>(kBatch, count - j));
            offer(id, ids + j, batch, nearest);
            j += static_cast<std::size_t>(batch);
        }
        return nearest;
    }

    // Contiguous parts of the scan, one a thread. A later part's answer replaces an earlier one's
    // only when strictly nearer, so ties keep the earlier id, as in one pass over the whole list;
    // an early stop inside a part only skips ids that cannot be strictly nearer than its own best.
    Nearest sharedNearest(std::int32_t id) {
        jobId_ = id;
        std::fill(partFailed_.begin(), partFailed_.end(), 0);
        pending_.store(static_cast<std::int32_t>(team_.size()), std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        scanPart(0);
        for (std::int32_t left = pending_.load(std::memory_order_acquire); left != 0;
             left = pending_.load(std::memory_order_acquire))
            pending_.wait(left, std::memory_order_acquire);
        for (const char f : partFailed_)
            if (f) throw NaNDistance{};
        Nearest nearest = partNearest_[0];
        for (std::size_t p = 1; p < parts_; ++p)
            if (partNearest_[p].distance < nearest.distance) nearest = partNearest_[p];
        return nearest;
    }

    void scanPart(std::size_t part) {
        const std::size_t begin = scan_.size() * part / parts_;
        const std::size_t end = scan_.size() * (part + 1) / parts_;
        try {
            partNearest_[part] = nearestAmong(jobId_, scan_.data() + begin, end - begin);
        } catch (const NaNDistance&) {
            partFailed_[part] = 1;
        }
    }

    // The helpers wait for the next scan between merges; one that cannot be started leaves its
    // share to those that did.
    void startTeam() {
        if (helpers_ == 0 || static_cast<std::size_t>(n_) <= kSharedScanFrom) return;
        const std::size_t wanted = std::min<std::size_t>(helpers_, 63);
        partNearest_.assign(wanted + 1, Nearest{});
        partFailed_.assign(wanted + 1, 0);
        team_.reserve(wanted);
        for (std::size_t t = 1; t <= wanted; ++t) {
            try {
                team_.emplace_back([this, t] { helperLoop(t); });
            } catch (const std::system_error&) {
                break;
            }
        }
        parts_ = team_.size() + 1;
    }

    void helperLoop(std::size_t part) {
        std::uint32_t seen = 0;
        for (;;) {
            generation_.wait(seen, std::memory_order_acquire);
            seen = generation_.load(std::memory_order_acquire);
            if (stopping_.load(std::memory_order_acquire)) return;
            scanPart(part);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
        }
    }

    void stopTeam() {
        if (team_.empty()) return;
        stopping_.store(true, std::memory_order_release);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        for (auto& helper : team_) helper.join();
        team_.clear();
        stopping_.store(false, std::memory_order_relaxed);
    }

    char allFinite(const double* c) const {
        for (std::size_t k = 0; k < dim_; ++k)
            if (!std::isfinite(c[k])) return 0;
        return 1;
    }

    bool inactive(std::int32_t id) const { return successor_[at(id)] == 0; }

    void deactivate(std::int32_t id) {
        if (id == start_) {
            start_ = successor_[at(id)];
        } else {
            const std::int32_t next = successor_[at(id)];
            const std::int32_t previous = predecessor_[at(id)];
            successor_[at(previous)] = next;
            predecessor_[at(next)] = previous;
        }
        successor_[at(id)] = 0;
    }

    double key(std::int32_t p) const { return mindist_[at(heap_[at(p)])]; }

    void swap(std::int32_t p, std::int32_t q) {
        const std::int32_t a = heap_[at(p)];
        const std::int32_t b = heap_[at(q)];
        heap_[at(p)] = b;
        heap_[at(q)] = a;
        position_[at(a)] = q;
        position_[at(b)] = p;
    }

    void siftDown(std::int32_t p) {
        for (std::int32_t c = 2 * p + 1; c < heapSize_; c = 2 * p + 1) {
            if (key(c) >= key(p)) {
                ++c;
                if (c >= heapSize_ || key(c) >= key(p)) return;
            } else if (c + 1 < heapSize_ && key(c + 1) < key(c)) {
                ++c;
            }
            swap(p, c);
            p = c;
        }
    }

    void siftUp(std::int32_t p) {
        while (p > 0 && key(p) < key((p - 1) / 2)) {
            swap(p, (p - 1) / 2);
            p = (p - 1) / 2;
        }
    }

    void heapRemove(std::int32_t id) {
        --heapSize_;
        const std::int32_t p = position_[at(id)];
        if (p == heapSize_) return;  // was the last entry: nothing moves
        const std::int32_t moved = heap_[at(heapSize_)];
        heap_[at(p)] = moved;
        position_[at(moved)] = p;
        if (mindist_[at(moved)] <= mindist_[at(id)]) {
            siftUp(p);
        } else {
            siftDown(p);
        }
    }

    void heapReplace(std::int32_t oldId, std::int32_t newId, double value) {
        const std::int32_t p = position_[at(oldId)];
        position_[at(newId)] = p;
        heap_[at(p)] = newId;
        const bool smaller = value <= mindist_[at(oldId)];
        mindist_[at(newId)] = value;
        if (smaller) {
            siftUp(p);
        } else {
            siftDown(p);
        }
    }

    const double* data_;
    std::size_t helpers_;
    std::int32_t n_;
    std::size_t dim_;
    std::vector<double> centroids_;
    std::vector<std::uint32_t> members_;
    std::vector<Merge> merges_;
    std::vector<std::int32_t> candidate_;
    std::vector<double> mindist_;
    std::vector<std::int32_t> successor_;
    std::vector<std::int32_t> predecessor_;
    std::int32_t start_ = 0;
    std::vector<std::int32_t> heap_;
    std::vector<std::int32_t> position_;
    std::int32_t heapSize_ = 0;
    std::vector<char> finite_;  // per id: every coordinate finite
    // The scan in hand: its ids in list order, the id they are measured from, and each part's answer.
    std::vector<std::int32_t> scan_;
    std::int32_t jobId_ = 0;
    std::size_t parts_ = 1;
    std::vector<Nearest> partNearest_;
    std::vector<char> partFailed_;
    std::vector<std::thread> team_;
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::int32_t> pending_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace

std::int32_t linkCentroidsSharing(const double* data, std::size_t n, std::size_t dim, double* out,
                                  std::size_t outCount, std::optional<std::size_t> helpers) {
    if (data == nullptr || out == nullptr) return CORAVOX_LINKAGE_INVALID_ARGUMENT;
    if (n == 0) return CORAVOX_LINKAGE_OK;
    if (dim == 0) return CORAVOX_LINKAGE_INVALID_ARGUMENT;
    // Ids up to 2n - 2, the 2n-entry link arrays and the centroid table are indexed with 32 bits.
    std::size_t centroidCount = 0;
    if (n > kInt32Max || dim > kInt32Max || n > kMaxPoints || !checkedProduct(n - 1, dim, centroidCount) ||
        centroidCount > kInt32Max) {
        return CORAVOX_LINKAGE_TOO_LARGE;
    }
    std::size_t needed = 0;
    if (!checkedProduct(4, n - 1, needed) || outCount < needed) return CORAVOX_LINKAGE_OUTPUT_TOO_SMALL;
    if (n == 1) return CORAVOX_LINKAGE_OK;
    return statusOfRun([&]() -> std::int32_t {
        try {
            if (!helpers) {
                // Threads pay only for long passes: up to three helpers from 2^25 values on.
                const double work = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(dim);
                const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
                helpers = work >= 3.3e7 ? std::min<std::size_t>(3, cores - 1) : 0;
            }
            CentroidLinkage linkage(data, static_cast<std::int32_t>(n), dim, centroidCount, *helpers);
            linkage.run(out);
        } catch (const NaNDistance&) {
            return CORAVOX_LINKAGE_NAN_DISTANCE;
        }
        return CORAVOX_LINKAGE_OK;
    });
}

}  // namespace coravox::linkage

extern "C" int32_t coravox_centroid_linkage(const double* data, size_t n, size_t dim, double* out,
                                            size_t outCount) {
    return coravox::linkage::statusOfRun(
        [&] { return coravox::linkage::linkCentroidsSharing(data, n, dim, out, outCount, std::nullopt); });
}
