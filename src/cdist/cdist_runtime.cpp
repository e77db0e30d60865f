/*
 * Scores every query against every target into a caller-owned matrix, either packing several short
 * queries into one vector for the Levenshtein, OSA, Indel and Jaro scorers, or scoring one query
 * against a run of targets. run_cdist fills the self-mode diagonal, then builds a PackedWork or
 * RowWork that splits the matrix into units. run_units hands those units to the caller's thread,
 * or to a WorkerGroup whose threads pull unit indices from a shared atomic counter. Workers push
 * progress weights into a ProgressQueue that wait_for_workers drains on the caller thread,
 * forwarding them to the CallerLink and polling it, so a stop or a worker's exception halts every
 * thread. In self mode each unit scores only the columns after its own position and mirrors them
 * across the diagonal.
 */
#include "cdist/cdist_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "metrics/packed_patterns_simd.hpp"
#include "metrics/hamming_simd.hpp"
#include "metrics/indel_kernels.hpp"
#include "metrics/indel_simd.hpp"
#include "metrics/jaro_kernels.hpp"
#include "metrics/jaro_simd.hpp"
#include "metrics/levenshtein_simd.hpp"
#include "metrics/normalize.hpp"
#include "metrics/osa_kernels.hpp"
#include "metrics/osa_simd.hpp"
#include "metrics/true_damerau_kernels.hpp"
#include "scoring/checked_size.hpp"

namespace morvane::cdist_runtime {

namespace {

// Returned as a similarity ceiling when no useful bound is known; every cutoff compares below it,
// so nothing is skipped.
constexpr double no_bound = std::numeric_limits<double>::infinity();

// Best Jaro: every symbol of the shorter side matched, none transposed;
// the same expression as the Jaro value itself, so never below it.
double jaro_bound(uint64_t q, uint64_t t) {
    // Two empty strings count as identical, while one empty side can match nothing. Example with
    // q=3, t=5: lo=3 gives (3/3 + 3/5 + 1) / 3 ≈ 0.867.
    if (q == 0 && t == 0) return 1.0;
    if (q == 0 || t == 0) return 0.0;
    const double lo = double(q < t ? q : t);
    return ((lo / double(q) + lo / double(t)) + 1.0) / 3.0;
}

// Reached when a scorer of the wrong result kind arrives at a double or int path; the message
// carries the numeric scorer id.
[[noreturn]] void unexpected_scorer(const char* kind, ScorerId scorer) {
    throw std::runtime_error(std::string("cdist: unexpected ") + kind + "-valued scorer (" +
                             std::to_string(int32_t(scorer)) + ")");
}

// Largest distance whose similarity can still reach `cutoff`, per target;
// false when every distance must be exact.
bool fill_cutoffs(double cutoff, uint64_t query_length, const uint64_t* target_lengths,
                  uint64_t count, bool by_query_only, std::vector<int64_t>& cutoffs) {
    // A cutoff of zero, below zero or NaN fails this test, so no target gets a bound and the
    // kernels compute exact distances.
    if (!(cutoff > 0.0)) return false;
    cutoffs.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t t = target_lengths[i];
        // With by_query_only the query length alone normalises; otherwise the longer of query and
        // target does.
        const uint64_t longest = by_query_only || query_length > t ? query_length : t;
        uint64_t m = 0;
        // A cutoff of one or more, or an empty longest side, leaves the bound at zero, so only
        // exact matches survive. The 1e-9 absorbs rounding: cutoff 0.8 and longest 10 give 10 *
        // 0.19999999999999996, just under 2, which the nudge lifts to 2 before truncation.
        if (cutoff < 1.0 && longest != 0)
            m = uint64_t(double(longest) * (1.0 - cutoff) + 1e-9);
        cutoffs[i] = int64_t(m);
    }
    return true;
}

// Scalar fallback: calls the pair scorer once per target and stores its result as int64 in out[i].
template <typename PairFn>
void each_pair(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
               const uint64_t* target_lengths, uint64_t count, int64_t* out, PairFn&& pair) {
    for (uint64_t i = 0; i < count; ++i)
        out[i] = int64_t(pair(query, query_length, targets[i], target_lengths[i]));
}

// Queries of up to 64 symbols go to the vector OSA kernel, which takes the cutoffs; longer ones
// run the scalar osa_distance per pair, which is not given them.
void osa_row(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
             const uint64_t* target_lengths, uint64_t count, const int64_t* cutoffs,
             int64_t* out) {
    if (query_length <= 64) {
        osa_simd_kernel(query, query_length, targets, target_lengths, count, cutoffs, out);
        return;
    }
    each_pair(query, query_length, targets, target_lengths, count, out,
              [](const uint8_t* q, uint64_t n, const uint8_t* t, uint64_t m) {
                  return osa_distance(q, n, t, m);
              });
}

// Queries up to indel_simd_max_query use the vector kernel; longer ones score each pair with the
// scalar byte kernel.
void indel_row(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
               const uint64_t* target_lengths, uint64_t count, int64_t* out) {
    if (query_length <= indel_simd_max_query) {
        indel_simd_kernel(query, query_length, targets, target_lengths, count, out);
        return;
    }
    each_pair(query, query_length, targets, target_lengths, count, out, indel_distance_bytes);
}

// True Damerau runs the scalar byte routine for every pair.
void true_damerau_row(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
                      const uint64_t* target_lengths, uint64_t count, int64_t* out) {
    each_pair(query, query_length, targets, target_lengths, count, out,
              true_damerau_distance<uint8_t>);
}

// Hamming passes no target lengths; the vector kernel receives only the query length.
void hamming_row(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
                 uint64_t count, int64_t* out) {
    hamming_bytes_simd_kernel(query, query_length, targets, count, out);
}

}  // namespace

// Ceiling on the similarity a scorer can give strings of lengths q and t before any symbol is
// compared. Example for the edit metrics with q=3, t=5: at least two edits are needed, so the
// ceiling is 1 - 2/5 = 0.6.
double similarity_upper_bound(ScorerId scorer, uint64_t q, uint64_t t, double prefix_weight,
                              uint64_t prefix_cap) {
    const uint64_t lo = q < t ? q : t;
    const uint64_t hi = q < t ? t : q;
    switch (scorer) {
        case ScorerId::levenshtein_normalized:
        case ScorerId::osa_normalized:
        case ScorerId::true_damerau_normalized:
            // Distance at least hi - lo, normalised as the metric does.
            return hi == 0 ? 1.0 : 1.0 - double(hi - lo) / double(hi);
        // Hamming of unequal lengths is bounded at zero; equal lengths can reach one.
        case ScorerId::hamming_normalized:
            return q == t ? 1.0 : 0.0;
        // Indel normalises by q + t: for q=3, t=5 the distance is at least 2, giving 1 - 2/8 =
        // 0.75.
        case ScorerId::indel_normalized:
            return hi == 0 ? 1.0 : 1.0 - double(hi - lo) / double(q + t);
        case ScorerId::jaro:
            return jaro_bound(q, t);
        case ScorerId::jaro_winkler: {
            const double j = jaro_bound(q, t);
            // A negative weight only lowers the Jaro value; a boost above one
            // (or NaN) no longer grows with it, so nothing can be skipped.
            if (prefix_weight < 0.0) return j;
            // The Winkler prefix is at most the shorter length and prefix_cap, and zero when
            // either side is empty.
            const uint64_t p = (q == 0 || t == 0) ? 0 : (prefix_cap < lo ? prefix_cap : lo);
            const double boost = double(p) * prefix_weight;
            if (!(boost <= 1.0)) return no_bound;
            // Rounding of the boosted value is not monotone in j by a hair:
            // one step up keeps the bound above every attainable value.
            return std::nextafter(boost * (1.0 - j) + j, no_bound);
        }
        // Scorers without a known ceiling, the integer distances among them, are never bounded.
        default:
            return no_bound;
    }
}

// Targets per chunk of a row. Only True Damerau, whose per-pair table has (query + 1) * (target +
// 1) cells, is sized by cells: a query of 100 and a longest target of 200 need 20,301 cells, so
// 4,194,304 / 20,301 = 206 targets per chunk, capped by row_chunk_targets. A pair larger than the
// budget still gets a chunk of one.
uint64_t row_chunk_for(ScorerId scorer, uint64_t query_length, uint64_t longest_target) {
    if (scorer != ScorerId::true_damerau && scorer != ScorerId::true_damerau_normalized)
        return row_chunk_targets;
    constexpr uint64_t chunk_cells = uint64_t(1) << 22;
    // Lengths are at most simd_cap, so the product cannot wrap.
    const uint64_t pair_cells = (query_length + 1) * (longest_target + 1);
    return std::max<uint64_t>(1, std::min(row_chunk_targets, chunk_cells / pair_cells));
}

// Splits the query order into units: a run of consecutive positions with the same nonzero lane
// width becomes one packed unit of up to packed_lane_count(bits) queries, while width zero, or
// pack false, gives a single-query unit. Runs break on any width change, which is why PackedWork
// sorts order by width first.
std::vector<RowUnit> plan_units(const std::vector<uint32_t>& order, const ByteItems& queries,
                                bool pack) {
    std::vector<RowUnit> units;
    const uint64_t n = order.size();
    for (uint64_t p = 0; p < n;) {
        const unsigned bits = pack ? cdist_simd::packed_lane_bits(queries.lengths[order[p]]) : 0;
        uint64_t end = p + 1;
        if (bits != 0) {
            const uint64_t limit = std::min<uint64_t>(n, p + cdist_simd::packed_lane_count(bits));
            while (end < limit && cdist_simd::packed_lane_bits(queries.lengths[order[end]]) == bits)
                ++end;
        }
        // Each unit records its first position in order, its query count and its lane width.
        units.push_back({p, uint32_t(end - p), bits});
        p = end;
    }
    return units;
}

namespace {

// Maps distance scorers, plain or normalised, to the packed kernel's metric; returns false and
// leaves metric untouched for any other scorer.
bool packed_metric(ScorerId scorer, cdist_simd::PackedMetric* metric) {
    switch (scorer) {
        case ScorerId::levenshtein:
        case ScorerId::levenshtein_normalized:
            *metric = cdist_simd::PackedMetric::levenshtein;
            return true;
        case ScorerId::osa:
        case ScorerId::osa_normalized:
            *metric = cdist_simd::PackedMetric::osa;
            return true;
        case ScorerId::indel:
        case ScorerId::indel_normalized:
            *metric = cdist_simd::PackedMetric::indel;
            return true;
        default:
            return false;
    }
}

// Instantiates the packed distance kernel for the lane width; any width other than 8, 16 or 32
// takes the 64-bit lanes.
void packed_distances(cdist_simd::PackedMetric metric, unsigned bits,
                      const uint8_t* const* queries, const uint64_t* query_lengths,
                      size_t query_count, const uint8_t* const* targets,
                      const uint64_t* target_lengths, uint64_t count, uint16_t* out) {
    using cdist_simd::packed_distances;
    switch (bits) {
        case 8:
            return packed_distances<uint8_t>(metric, queries, query_lengths, query_count,
                                             targets, target_lengths, count, out);
        case 16:
            return packed_distances<uint16_t>(metric, queries, query_lengths, query_count,
                                              targets, target_lengths, count, out);
        case 32:
            return packed_distances<uint32_t>(metric, queries, query_lengths, query_count,
                                              targets, target_lengths, count, out);
        default:
            return packed_distances<uint64_t>(metric, queries, query_lengths, query_count,
                                              targets, target_lengths, count, out);
    }
}

}  // namespace

// Scorers PackedWork handles: Jaro and Jaro-Winkler plus each scorer packed_metric maps.
bool packable_scorer(ScorerId scorer) {
    cdist_simd::PackedMetric metric;
    return scorer == ScorerId::jaro || scorer == ScorerId::jaro_winkler ||
           packed_metric(scorer, &metric);
}

namespace {

// Same width dispatch as packed_distances, for the Jaro kernel that writes doubles.
void packed_jaro(unsigned bits, const uint8_t* const* queries, const uint64_t* query_lengths,
                 size_t query_count, const uint8_t* const* targets,
                 const uint64_t* target_lengths, uint64_t count, double* out) {
    using cdist_simd::packed_jaro;
    switch (bits) {
        case 8:
            return packed_jaro<uint8_t>(queries, query_lengths, query_count, targets,
                                        target_lengths, count, out);
        case 16:
            return packed_jaro<uint16_t>(queries, query_lengths, query_count, targets,
                                         target_lengths, count, out);
        case 32:
            return packed_jaro<uint32_t>(queries, query_lengths, query_count, targets,
                                         target_lengths, count, out);
        default:
            return packed_jaro<uint64_t>(queries, query_lengths, query_count, targets,
                                         target_lengths, count, out);
    }
}

}  // namespace

// Scores a packed block of query_count queries against count targets into out, laid out
// target-major with a stride of lanes per target, so out must hold count * lanes values. The
// failure hook runs for every query before any scoring.
void compute_double_block(const RowParams& params, unsigned bits, const uint8_t* const* queries,
                          const uint64_t* query_lengths, size_t query_count,
                          const uint8_t* const* targets, const uint64_t* target_lengths,
                          uint64_t count, double* out, std::vector<uint16_t>& distances) {
    for (size_t i = 0; i < query_count; ++i) injected_failure_check(queries[i], query_lengths[i]);
    const size_t lanes = cdist_simd::packed_lane_count(bits);
    const ScorerId scorer = params.scorer;
    if (scorer == ScorerId::jaro || scorer == ScorerId::jaro_winkler) {
        packed_jaro(bits, queries, query_lengths, query_count, targets, target_lengths, count,
                    out);
        if (scorer == ScorerId::jaro) return;
        // Winkler step: only values at or above prefix_threshold get the boost p * weight * (1 -
        // v); e.g. v = 0.8, p = 3, weight 0.1 gives 0.8 + 0.3 * 0.2 = 0.86.
        for (uint64_t j = 0; j < count; ++j) {
            double* o = out + j * lanes;
            for (size_t i = 0; i < query_count; ++i) {
                const double v = o[i];
                if (params.prefix_threshold > v) continue;
                const uint64_t p = capped_common_prefix<uint8_t>(
                    queries[i], query_lengths[i], targets[j], target_lengths[j], params.prefix_cap);
                o[i] = (double(p) * params.prefix_weight) * (1.0 - v) + v;
            }
        }
        return;
    }
    cdist_simd::PackedMetric metric;
    if (!packed_metric(scorer, &metric)) unexpected_scorer("double", scorer);
    // Distances are 16 bits per lane in the same target-major layout as out.
    distances.resize(checked_size_product(count, lanes));
    packed_distances(metric, bits, queries, query_lengths, query_count, targets, target_lengths,
                     count, distances.data());
    for (uint64_t j = 0; j < count; ++j) {
        const uint16_t* d = distances.data() + j * lanes;
        double* o = out + j * lanes;
        const uint64_t t = target_lengths[j];
        // Indel normalises by the sum of both lengths, the other packed metrics by the longer
        // length.
        for (size_t i = 0; i < query_count; ++i)
            o[i] = metric == cdist_simd::PackedMetric::indel
                       ? normalize_by_sum(d[i], query_lengths[i], t)
                       : normalize_by_max(d[i], query_lengths[i], t);
    }
}

// Ceiling for a block whose query lengths span lo..hi against target length t: the query length is
// clamped toward t. Example: lo=4, hi=6, t=10 evaluates q=6.
double block_upper_bound(const RowParams& params, uint64_t lo, uint64_t hi, uint64_t t) {
    // These bounds (and the prefix a Jaro-Winkler lane can have) grow as the
    // query length nears the target's.
    const uint64_t q = t < lo ? lo : t > hi ? hi : t;
    return similarity_upper_bound(params.scorer, q, t, params.prefix_weight, params.prefix_cap);
}

// Total progress weight of a run: each item weighs max(1, length) and each pair the product of its
// two weights. The 128-bit sum is truncated to 64 bits on return.
uint64_t total_weight(const ByteItems& queries, const ByteItems& targets, bool self_mode) {
    // Sum over pairs of w(q) w(t) = (sum w(q)) (sum w(t)); the self-mode sum
    // over i < j is half of (sum w)^2 - sum w^2, exact in 128 bits.
    unsigned __int128 sq = 0, sq2 = 0, st = 0;
    for (uint64_t len : queries.lengths) {
        const unsigned __int128 w = len == 0 ? 1 : len;
        sq += w;
        sq2 += w * w;
    }
    // Example with weights 2 and 3: (5 * 5 - 13) / 2 = 6, the single pair's weight 2 * 3.
    if (self_mode) return uint64_t((sq * sq - sq2) / 2);
    for (uint64_t len : targets.lengths) st += len == 0 ? 1 : len;
    return uint64_t(sq * st);
}

void compute_double_row(const RowParams& params, const uint8_t* query, uint64_t query_length,
                        const uint8_t* const* targets, const uint64_t* target_lengths,
                        uint64_t count, double cutoff, uint64_t longest, double* out,
                        RowScratch& scratch) {
    injected_failure_check(query, query_length);
    // An empty chunk returns after the failure hook without touching out.
    if (count == 0) return;
    const ScorerId scorer = params.scorer;
    if (scorer == ScorerId::jaro || scorer == ScorerId::jaro_winkler) {
        jaro_simd_dispatch(query, query_length, targets, target_lengths, count, longest, out);
        if (scorer == ScorerId::jaro) return;
        for (uint64_t i = 0; i < count; ++i) {
            const double j = out[i];
            if (params.prefix_threshold > j) continue;
            const uint64_t p = capped_common_prefix<uint8_t>(query, query_length, targets[i],
                                                             target_lengths[i], params.prefix_cap);
            out[i] = (double(p) * params.prefix_weight) * (1.0 - j) + j;
        }
        return;
    }

    // The scratch belongs to one worker and outlives a call, so these buffers are resized in place
    // and reused from row to row.
    std::vector<int64_t>& d = scratch.distances;
    d.resize(count);
    const int64_t* cutoffs = nullptr;
    switch (scorer) {
        // A positive cutoff lets the Levenshtein kernel take per-target bounds; otherwise cutoffs
        // stays null and every distance is exact.
        case ScorerId::levenshtein_normalized:
            if (fill_cutoffs(cutoff, query_length, target_lengths, count, false, scratch.cutoffs))
                cutoffs = scratch.cutoffs.data();
            levenshtein_simd_kernel(query, query_length, targets, target_lengths, count, cutoffs,
                                    d.data());
            break;
        case ScorerId::osa_normalized:
            // Cutoffs are prepared only where osa_row takes the vector kernel, which handles
            // queries of 1 to 64 symbols.
            if (query_length >= 1 && query_length <= 64 &&
                fill_cutoffs(cutoff, query_length, target_lengths, count, false, scratch.cutoffs))
                cutoffs = scratch.cutoffs.data();
            osa_row(query, query_length, targets, target_lengths, count, cutoffs, d.data());
            break;
        case ScorerId::hamming_normalized:
            // Hamming normalises by the query length alone and returns here.
            hamming_row(query, query_length, targets, count, d.data());
            for (uint64_t i = 0; i < count; ++i)
                out[i] = normalize_by_length(uint64_t(d[i]), query_length);
            return;
        case ScorerId::indel_normalized:
            indel_row(query, query_length, targets, target_lengths, count, d.data());
            for (uint64_t i = 0; i < count; ++i)
                out[i] = normalize_by_sum(uint64_t(d[i]), query_length, target_lengths[i]);
            return;
        case ScorerId::true_damerau_normalized:
            true_damerau_row(query, query_length, targets, target_lengths, count, d.data());
            break;
        default:
            unexpected_scorer("double", scorer);
    }
    // Levenshtein, OSA and True Damerau share normalisation by the longer of the two lengths.
    for (uint64_t i = 0; i < count; ++i)
        out[i] = normalize_by_max(uint64_t(d[i]), query_length, target_lengths[i]);
}

// Integer path: each scorer writes exact int64 distances straight into out, with no cutoffs.
void compute_int_row(ScorerId scorer, const uint8_t* query, uint64_t query_length,
                     const uint8_t* const* targets, const uint64_t* target_lengths,
                     uint64_t count, int64_t* out) {
    injected_failure_check(query, query_length);
    if (count == 0) return;
    switch (scorer) {
        case ScorerId::levenshtein:
            levenshtein_simd_kernel(query, query_length, targets, target_lengths, count, nullptr,
                                    out);
            return;
        case ScorerId::osa:
            osa_row(query, query_length, targets, target_lengths, count, nullptr, out);
            return;
        case ScorerId::hamming:
            hamming_row(query, query_length, targets, count, out);
            return;
        case ScorerId::indel:
            indel_row(query, query_length, targets, target_lengths, count, out);
            return;
        case ScorerId::true_damerau:
            true_damerau_row(query, query_length, targets, target_lengths, count, out);
            return;
        default:
            unexpected_scorer("int", scorer);
    }
}

// Called by workers; the lock is released before notifying, so the woken taker does not block on
// it.
void ProgressQueue::push(uint64_t units) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(units);
    }
    changed_.notify_one();
}

// Each worker calls this once on leaving; once exited_ reaches workers_, take reports finished.
void ProgressQueue::worker_exited() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++exited_;
    }
    changed_.notify_one();
}

// Waits up to timeout for queued units or for all workers to have exited, then moves every queued
// value into out at once. Queued values win over finished, so values pushed before the last exit
// are still delivered.
ProgressQueue::Wait ProgressQueue::take(std::vector<uint64_t>& out,
                                        std::chrono::milliseconds timeout) {
    out.clear();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return !queue_.empty() || exited_ == workers_; });
    if (!queue_.empty()) {
        out.assign(queue_.begin(), queue_.end());
        queue_.clear();
        return Wait::units;
    }
    return exited_ == workers_ ? Wait::finished : Wait::timeout;
}

// Starts count threads, each running body. The first exception from any body is stored and a stop
// is requested so the others wind down; exited runs after body on both paths, so the progress
// queue learns of each thread's end.
void WorkerGroup::start(size_t count, const std::function<void()>& body,
                        const std::function<void()>& exited) {
    threads_.reserve(threads_.size() + count);
    for (size_t i = 0; i < count; ++i) {
        threads_.emplace_back([this, body, exited] {
            try {
                body();
            } catch (...) {
                {
                    std::lock_guard<std::mutex> lock(error_mutex_);
                    // Later errors are dropped; only the first one is kept for rethrow_error.
                    if (!error_) error_ = std::current_exception();
                }
                request_stop();
            }
            exited();
        });
    }
}

// Joins every joinable thread; threads already joined are skipped.
void WorkerGroup::join() noexcept {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

// Copies the stored error under the lock, then rethrows outside it.
void WorkerGroup::rethrow_error() {
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(error_mutex_);
        error = error_;
    }
    if (error) std::rethrow_exception(error);
}

bool WorkerGroup::failed() {
    std::lock_guard<std::mutex> lock(error_mutex_);
    return bool(error_);
}

// Runs on the caller's thread until every worker has exited: forwards progress to link.report,
// polls the link at least once per poll_interval, and asks the group to stop once either returns
// false. Returns false when the caller stopped the run.
bool wait_for_workers(WorkerGroup& group, ProgressQueue& progress, CallerLink& link) {
    using clock = std::chrono::steady_clock;
    bool go_on = true;
    std::vector<uint64_t> units;
    auto last_poll = clock::now();
    for (;;) {
        const auto state = progress.take(units, poll_interval);
        // Only finished ends the loop, so this never returns while a worker still writes to the
        // matrix.
        if (state == ProgressQueue::Wait::finished) break;
        if (!go_on) continue;  // drain until every worker has stopped
        for (uint64_t n : units) {
            if (n != 0 && go_on) go_on = link.report(n);
        }
        // Steady progress must not starve the signal check.
        if (go_on && clock::now() - last_poll >= poll_interval) {
            go_on = link.poll();
            last_poll = clock::now();
        }
        if (!go_on) group.request_stop();
    }
    group.join();
    // A stopped run raises the caller's own error instead.
    if (go_on) group.rethrow_error();
    return go_on;
}

namespace {

// Scratch of one worker of the matrix.
struct MatrixScratch {
    // Row-engine buffers, reused across every row this worker scores.
    RowScratch row;
    const std::function<bool()>* keep_going = nullptr;  // checked within long rows
    std::vector<uint16_t> distances;  // packed blocks: target-major, one per lane
    std::vector<int64_t> int_row;      // self-mode rows before they are scattered
    std::vector<double> double_row;
};

// One unit of work per query row, in the caller's order: the row engine
// fills columns from row + 1 on in self mode and mirrors them.
struct RowWork {
    const CdistRun& run;
    uint64_t nq, nt;
    std::vector<uint64_t> longest_from;  // longest target length of columns c..nt-1
    std::vector<uint64_t> weight_from;   // sum of max(1, length) of columns c..nt-1, wrapping

    // Builds the suffix tables from the last column back. Example with target lengths 3, 0, 5:
    // longest_from = 5, 5, 5, 0 and weight_from = 9, 6, 5, 0, the empty target weighing one.
    explicit RowWork(const CdistRun& r)
        : run(r), nq(r.queries->size()), nt(r.targets->size()) {
        longest_from.assign(nt + 1, 0);
        weight_from.assign(nt + 1, 0);
        for (size_t c = nt; c-- > 0;) {
            const uint64_t len = run.targets->lengths[c];
            longest_from[c] = std::max(longest_from[c + 1], len);
            weight_from[c] = weight_from[c + 1] + (len == 0 ? 1 : len);
        }
    }

    // One unit per query row.
    uint64_t units() const { return nq; }
    // In self mode row r fills only columns after r; run_cdist sets the diagonal and mirroring
    // fills the lower half.
    uint64_t first_column(uint64_t row) const { return run.self_mode ? row + 1 : 0; }

    // Progress units of unit `row`, one value per query row.
    template <typename F>
    void each_row_weight(uint64_t row, F&& f) const {
        // A row's weight is its own weight times that of the columns it scores, matching the terms
        // summed by total_weight.
        const uint64_t len = run.queries->lengths[row];
        f((len == 0 ? 1 : len) * weight_from[first_column(row)]);
    }

    template <typename T>
    void mirror(T* matrix, uint64_t row, uint64_t first) const {
        const T* cells = matrix + row * nt;
        for (uint64_t c = first; c < nt; ++c) matrix[c * nt + row] = cells[c];
    }

    void compute(uint64_t row, MatrixScratch& scratch) const {
        const uint64_t first = first_column(row);
        const uint8_t* query = run.queries->data[row];
        const uint64_t qlen = run.queries->lengths[row];
        // A self-mode row with no columns left still runs the failure hook like every other row.
        if (first >= nt) {
            injected_failure_check(query, qlen);
            return;
        }
        const uint64_t count = nt - first;
        const uint8_t* const* targets = run.targets->data.data() + first;
        const uint64_t* lengths = run.targets->lengths.data() + first;
        // The chunk is sized on the longest target this row will meet, so every chunk stays within
        // the cell budget.
        const uint64_t chunk = row_chunk_for(run.params.scorer, qlen, longest_from[first]);
        // Between chunks the row checks the worker's stop signal; with none set it always
        // continues.
        auto keep_going = [&scratch] { return !scratch.keep_going || (*scratch.keep_going)(); };
        // A stopped run's matrix is dropped: a half-scored row needs no care.
        if (run.result_is_float) {
            double* cells = static_cast<double*>(run.matrix) + row * nt + first;
            // The cutoff passed is 0.0, so the normalised scorers compute exact distances here.
            const bool whole = score_row_in_chunks(count, chunk, keep_going, [&](uint64_t done, uint64_t n) {
                compute_double_row(run.params, query, qlen, targets + done, lengths + done, n, 0.0,
                                   longest_from[first], cells + done, scratch.row);
            });
            // Mirroring waits for a whole row; a row cut short by a stop is left half-filled and
            // unmirrored.
            if (whole && run.self_mode) mirror(static_cast<double*>(run.matrix), row, first);
        } else {
            int64_t* cells = static_cast<int64_t*>(run.matrix) + row * nt + first;
            const bool whole = score_row_in_chunks(count, chunk, keep_going, [&](uint64_t done, uint64_t n) {
                compute_int_row(run.params.scorer, query, qlen, targets + done, lengths + done, n,
                                cells + done);
            });
            if (whole && run.self_mode) mirror(static_cast<int64_t*>(run.matrix), row, first);
        }
    }
};

// Short queries packed several to a vector: the queries are taken in an
// order that groups them by lane width (the rest, one per unit, first), and
// in self mode the targets follow the same order so that a unit covers the
// columns after its own positions and mirrors them.
struct PackedWork {
    using Unit = RowUnit;

    const CdistRun& run;
    cdist_simd::PackedMetric metric{};  // distance scorers
    uint64_t nq, nt;
    std::vector<uint32_t> order;             // position -> query index
    std::vector<const uint8_t*> column_data;  // targets in column order
    std::vector<uint64_t> column_lengths;
    std::vector<uint64_t> column_index;       // column position -> target index
    std::vector<uint64_t> longest_from;
    std::vector<uint64_t> weight_from;
    // Units planned over order: single-query units first, then packed ones by decreasing lane
    // width.
    std::vector<Unit> unit_list;

    explicit PackedWork(const CdistRun& r)
        : run(r), nq(r.queries->size()), nt(r.targets->size()) {
        // For the Jaro scorers packed_metric returns false and metric keeps its default; metric is
        // read only by the integer path and the packed distance path.
        packed_metric(run.params.scorer, &metric);
        const auto& qlens = run.queries->lengths;
        // Wider lanes first: their units are the slowest.
        auto rank = [&](uint32_t q) {
            const unsigned bits = cdist_simd::packed_lane_bits(qlens[q]);
            return bits == 0 ? 0u : 128u / bits;
        };
        order.resize(nq);
        for (uint32_t i = 0; i < nq; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return rank(a) < rank(b); });
        unit_list = plan_units(order, *run.queries, true);
        column_data.resize(nt);
        column_lengths.resize(nt);
        column_index.resize(nt);
        for (uint64_t c = 0; c < nt; ++c) {
            // In self mode column position c holds target order[c], so query and column positions
            // line up and position p alone owns the columns after p.
            const uint64_t t = run.self_mode ? order[c] : c;
            column_index[c] = t;
            column_data[c] = run.targets->data[t];
            column_lengths[c] = run.targets->lengths[t];
        }
        // Suffix tables over column positions, built as in RowWork.
        longest_from.assign(nt + 1, 0);
        weight_from.assign(nt + 1, 0);
        for (size_t c = nt; c-- > 0;) {
            longest_from[c] = std::max(longest_from[c + 1], column_lengths[c]);
            weight_from[c] = weight_from[c + 1] + (column_lengths[c] == 0 ? 1 : column_lengths[c]);
        }
    }

    uint64_t units() const { return unit_list.size(); }

    // Columns of the query at position p start here.
    uint64_t first_column(uint64_t p) const { return run.self_mode ? p + 1 : 0; }

    // Progress units of unit u, one value per query row: a packed unit
    // reports each of its rows once the unit is done.
    template <typename F>
    void each_row_weight(uint64_t u, F&& f) const {
        const Unit& unit = unit_list[u];
        for (uint64_t p = unit.first; p < unit.first + unit.count; ++p) {
            const uint64_t len = run.queries->lengths[order[p]];
            // The min clamps the first column to nt, where the suffix weight is zero.
            f((len == 0 ? 1 : len) * weight_from[std::min(first_column(p), nt)]);
        }
    }

    template <typename V>
    void put(uint64_t row, uint64_t column_position, V value) const {
        V* matrix = static_cast<V*>(run.matrix);
        const uint64_t col = column_index[column_position];
        matrix[row * nt + col] = value;
        if (run.self_mode) matrix[col * nt + row] = value;
    }

    // Unpackable query: scores its columns into scratch in column order, then scatters them
    // through put, since in self mode column positions are not target indices.
    void compute_single(uint64_t p, MatrixScratch& scratch) const {
        const uint64_t row = order[p];
        const uint8_t* query = run.queries->data[row];
        const uint64_t qlen = run.queries->lengths[row];
        const uint64_t first = first_column(p);
        if (first >= nt) {
            injected_failure_check(query, qlen);
            return;
        }
        const uint64_t count = nt - first;
        const uint64_t chunk = row_chunk_for(run.params.scorer, qlen, longest_from[first]);
        auto keep_going = [&scratch] { return !scratch.keep_going || (*scratch.keep_going)(); };
        if (run.result_is_float) {
            scratch.double_row.resize(count);
            // A stopped run's matrix is dropped: a half-scored row needs no care.
            score_row_in_chunks(count, chunk, keep_going, [&](uint64_t done, uint64_t n) {
                compute_double_row(run.params, query, qlen, column_data.data() + first + done,
                                   column_lengths.data() + first + done, n, 0.0,
                                   longest_from[first], scratch.double_row.data() + done,
                                   scratch.row);
            });
            for (uint64_t i = 0; i < count; ++i) put(row, first + i, scratch.double_row[i]);
        } else {
            scratch.int_row.resize(count);
            score_row_in_chunks(count, chunk, keep_going, [&](uint64_t done, uint64_t n) {
                compute_int_row(run.params.scorer, query, qlen, column_data.data() + first + done,
                                column_lengths.data() + first + done, n,
                                scratch.int_row.data() + done);
            });
            for (uint64_t i = 0; i < count; ++i) put(row, first + i, scratch.int_row[i]);
        }
    }

    // values[j * lanes + i] (of type S) is the cell of lane i and column j.
    template <typename V, typename S>
    void put_lanes(const Unit& unit, uint64_t first, uint64_t count, const S* values,
                   size_t lanes) const {
        // In self mode lane i sits at position unit.first + i, so its columns start at unit.first
        // + i + 1, which is offset i from first = unit.first + 1; hence j starts at i.
        if (run.self_mode) {
            for (uint32_t i = 0; i < unit.count; ++i) {
                const uint64_t row = order[unit.first + i];
                const S* v = values + i;
                // Lane i owns only the columns after its own position.
                for (uint64_t j = i; j < count; ++j) put(row, first + j, V(v[j * lanes]));
            }
            return;
        }
        // Column by column: the block is read in order and each row written
        // in order.
        V* rows[32];  // a unit has at most 32 lanes
        // Outside self mode first is zero and column positions equal target indices, so rows[i][j]
        // is the cell of that query and target j.
        for (uint32_t i = 0; i < unit.count; ++i)
            rows[i] = static_cast<V*>(run.matrix) + order[unit.first + i] * nt;
        for (uint64_t j = 0; j < count; ++j) {
            const S* v = values + j * lanes;
            for (uint32_t i = 0; i < unit.count; ++i) rows[i][j] = V(v[i]);
        }
    }

    // Packed unit: gathers its queries, runs the failure hook for each, scores them together
    // against every remaining column and scatters the lanes into the matrix.
    void compute_block(const Unit& unit, MatrixScratch& scratch) const {
        const size_t lanes = cdist_simd::packed_lane_count(unit.bits);
        const uint8_t* queries[32];
        uint64_t lengths[32];
        for (uint32_t i = 0; i < unit.count; ++i) {
            const uint64_t row = order[unit.first + i];
            queries[i] = run.queries->data[row];
            lengths[i] = run.queries->lengths[row];
            injected_failure_check(queries[i], lengths[i]);
        }
        const uint64_t first = first_column(unit.first);
        // A unit whose first column is past the end has still run the hook for all its queries.
        if (first >= nt) return;
        const uint64_t count = nt - first;
        const uint8_t* const* targets = column_data.data() + first;
        const uint64_t* target_lengths = column_lengths.data() + first;
        const uint64_t cells = checked_size_product(count, lanes);
        if (run.result_is_float) {
            scratch.double_row.resize(cells);
            compute_double_block(run.params, unit.bits, queries, lengths, unit.count, targets,
                                 target_lengths, count, scratch.double_row.data(),
                                 scratch.distances);
            return put_lanes<double>(unit, first, count, scratch.double_row.data(), lanes);
        }
        // Integer results stay as 16-bit packed distances and are widened to int64 by put_lanes.
        scratch.distances.resize(cells);
        packed_distances(metric, unit.bits, queries, lengths, unit.count, targets, target_lengths,
                         count, scratch.distances.data());
        put_lanes<int64_t>(unit, first, count, scratch.distances.data(), lanes);
    }

    void compute(uint64_t u, MatrixScratch& scratch) const {
        const Unit& unit = unit_list[u];
        // Width zero marks a single-query unit.
        switch (unit.bits) {
            case 0: return compute_single(unit.first, scratch);
            default: return compute_block(unit, scratch);
        }
    }
};

// Runs every unit on the caller's thread in order. keep_going polls the link at most once per
// poll_interval and latches a stop; it is also handed to the row engine so long rows can stop
// between chunks. Returns false once the link stops the run or refuses a progress report.
template <typename Work>
bool run_on_caller(const Work& work, bool progress_enabled, CallerLink& link) {
    using clock = std::chrono::steady_clock;
    MatrixScratch scratch;
    auto last_poll = clock::now();
    bool stopped = false;
    const std::function<bool()> keep_going = [&] {
        if (!stopped && clock::now() - last_poll >= poll_interval) {
            stopped = !link.poll();
            last_poll = clock::now();
        }
        return !stopped;
    };
    scratch.keep_going = &keep_going;
    for (uint64_t u = 0; u < work.units(); ++u) {
        work.compute(u, scratch);
        // A stop seen inside the unit ends the run before that unit's progress is reported.
        if (stopped) return false;
        if (progress_enabled) {
            bool reported = true;
            work.each_row_weight(u, [&](uint64_t w) {
                if (reported && w != 0) reported = link.report(w);
            });
            if (!reported) return false;
        }
        if (!keep_going()) return false;
    }
    return true;
}

// Zero or one worker runs inline; otherwise that many threads take unit indices from a shared
// counter until it passes units() or a stop is requested.
template <typename Work>
bool run_units(const Work& work, uint64_t workers, bool progress_enabled, CallerLink& link) {
    if (workers <= 1) return run_on_caller(work, progress_enabled, link);
    std::atomic<uint64_t> next_unit{0};
    ProgressQueue progress(workers);
    WorkerGroup group;
    auto body = [&] {
        MatrixScratch scratch;
        const std::function<bool()> keep_going = [&group] { return !group.stop_requested(); };
        scratch.keep_going = &keep_going;
        while (!group.stop_requested()) {
            // Relaxed order suffices for handing out indices: each index goes to exactly one
            // thread, and the joins in wait_for_workers order all matrix writes before the caller
            // returns.
            const uint64_t u = next_unit.fetch_add(1, std::memory_order_relaxed);
            if (u >= work.units()) return;
            work.compute(u, scratch);
            // Progress is pushed per row once the unit completes, for the caller thread to
            // forward.
            if (progress_enabled) work.each_row_weight(u, [&](uint64_t w) { progress.push(w); });
        }
    };
    auto exited = [&progress]() noexcept { progress.worker_exited(); };
    // A thread that fails to start leaves the group's destructor to stop and
    // join those already running.
    group.start(workers, body, exited);
    return wait_for_workers(group, progress, link);
}

}  // namespace

// Entry point: in self mode it writes the diagonal, which no unit touches, as 1.0 similarity or 0
// distance, then runs the packed engine for packable scorers and the row engine for the rest.
// Returns false when the caller stopped the run.
bool run_cdist(const CdistRun& run, uint64_t workers, CallerLink& link) {
    const uint64_t nq = run.queries->size();
    const uint64_t nt = run.targets->size();
    if (run.self_mode) {
        for (uint64_t i = 0; i < nq; ++i) {
            if (run.result_is_float)
                static_cast<double*>(run.matrix)[i * nt + i] = 1.0;
            else
                static_cast<int64_t*>(run.matrix)[i * nt + i] = 0;
        }
    }
    if (packable_scorer(run.params.scorer))
        return run_units(PackedWork(run), workers, run.progress_enabled, link);
    return run_units(RowWork(run), workers, run.progress_enabled, link);
}

// Test hook: with MORVANE_TEST_HOOKS defined, a query equal to the marker throws std::bad_alloc,
// which drives the worker error path; otherwise it does nothing.
void injected_failure_check(const uint8_t* query, uint64_t length) {
#if defined(MORVANE_TEST_HOOKS)
    static const char marker[] = "<<morvane test: fail this row>>";
    if (length == sizeof(marker) - 1 && std::memcmp(query, marker, length) == 0)
        throw std::bad_alloc();
#else
    (void)query;
    (void)length;
#endif
}

}  // namespace morvane::cdist_runtime
