#include "cdist/cdist_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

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

namespace morvane::cdist_runtime {

namespace {

constexpr double no_bound = std::numeric_limits<double>::infinity();

// Best Jaro: every symbol of the shorter side matched, none transposed;
// the same expression as the Jaro value itself, so never below it.
double jaro_bound(uint64_t q, uint64_t t) {
    if (q == 0 && t == 0) return 1.0;
    if (q == 0 || t == 0) return 0.0;
    const double lo = double(q < t ? q : t);
    return ((lo / double(q) + lo / double(t)) + 1.0) / 3.0;
}

[[noreturn]] void unexpected_scorer(const char* kind, ScorerId scorer) {
    throw std::runtime_error(std::string("cdist: unexpected ") + kind + "-valued scorer (" +
                             std::to_string(int32_t(scorer)) + ")");
}

// Largest distance whose similarity can still reach `cutoff`, per target;
// false when every distance must be exact.
bool fill_cutoffs(double cutoff, uint64_t query_length, const uint64_t* target_lengths,
                  uint64_t count, bool by_query_only, std::vector<int64_t>& cutoffs) {
    if (!(cutoff > 0.0)) return false;
    cutoffs.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t t = target_lengths[i];
        const uint64_t longest = by_query_only || query_length > t ? query_length : t;
        uint64_t m = 0;
        if (cutoff < 1.0 && longest != 0)
            m = uint64_t(double(longest) * (1.0 - cutoff) + 1e-9);
        cutoffs[i] = int64_t(m);
    }
    return true;
}

template <typename PairFn>
void each_pair(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
               const uint64_t* target_lengths, uint64_t count, int64_t* out, PairFn&& pair) {
    for (uint64_t i = 0; i < count; ++i)
        out[i] = int64_t(pair(query, query_length, targets[i], target_lengths[i]));
}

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

void indel_row(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
               const uint64_t* target_lengths, uint64_t count, int64_t* out) {
    if (query_length <= indel_simd_max_query) {
        indel_simd_kernel(query, query_length, targets, target_lengths, count, out);
        return;
    }
    each_pair(query, query_length, targets, target_lengths, count, out, indel_distance_bytes);
}

void true_damerau_row(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
                      const uint64_t* target_lengths, uint64_t count, int64_t* out) {
    each_pair(query, query_length, targets, target_lengths, count, out,
              true_damerau_distance<uint8_t>);
}

void hamming_row(const uint8_t* query, uint64_t query_length, const uint8_t* const* targets,
                 uint64_t count, int64_t* out) {
    hamming_bytes_simd_kernel(query, query_length, targets, count, out);
}

}  // namespace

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
        case ScorerId::hamming_normalized:
            return q == t ? 1.0 : 0.0;
        case ScorerId::indel_normalized:
            return hi == 0 ? 1.0 : 1.0 - double(hi - lo) / double(q + t);
        case ScorerId::jaro:
            return jaro_bound(q, t);
        case ScorerId::jaro_winkler: {
            const double j = jaro_bound(q, t);
            // A negative weight only lowers the Jaro value; a boost above one
            // (or NaN) no longer grows with it, so nothing can be skipped.
            if (prefix_weight < 0.0) return j;
            const uint64_t p = (q == 0 || t == 0) ? 0 : (prefix_cap < lo ? prefix_cap : lo);
            const double boost = double(p) * prefix_weight;
            if (!(boost <= 1.0)) return no_bound;
            // Rounding of the boosted value is not monotone in j by a hair:
            // one step up keeps the bound above every attainable value.
            return std::nextafter(boost * (1.0 - j) + j, no_bound);
        }
        default:
            return no_bound;
    }
}

uint64_t total_weight(const ByteItems& queries, const ByteItems& targets, bool self_mode) {
    // Sum over pairs of w(q) w(t) = (sum w(q)) (sum w(t)); the self-mode sum
    // over i < j is half of (sum w)^2 - sum w^2, exact in 128 bits.
    unsigned __int128 sq = 0, sq2 = 0, st = 0;
    for (uint64_t len : queries.lengths) {
        const unsigned __int128 w = len == 0 ? 1 : len;
        sq += w;
        sq2 += w * w;
    }
    if (self_mode) return uint64_t((sq * sq - sq2) / 2);
    for (uint64_t len : targets.lengths) st += len == 0 ? 1 : len;
    return uint64_t(sq * st);
}

void compute_double_row(const RowParams& params, const uint8_t* query, uint64_t query_length,
                        const uint8_t* const* targets, const uint64_t* target_lengths,
                        uint64_t count, double cutoff, uint64_t longest, double* out,
                        RowScratch& scratch) {
    injected_failure_check(query, query_length);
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

    std::vector<int64_t>& d = scratch.distances;
    d.resize(count);
    const int64_t* cutoffs = nullptr;
    switch (scorer) {
        case ScorerId::levenshtein_normalized:
            if (fill_cutoffs(cutoff, query_length, target_lengths, count, false, scratch.cutoffs))
                cutoffs = scratch.cutoffs.data();
            levenshtein_simd_kernel(query, query_length, targets, target_lengths, count, cutoffs,
                                    d.data());
            break;
        case ScorerId::osa_normalized:
            if (query_length >= 1 && query_length <= 64 &&
                fill_cutoffs(cutoff, query_length, target_lengths, count, false, scratch.cutoffs))
                cutoffs = scratch.cutoffs.data();
            osa_row(query, query_length, targets, target_lengths, count, cutoffs, d.data());
            break;
        case ScorerId::hamming_normalized:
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
    for (uint64_t i = 0; i < count; ++i)
        out[i] = normalize_by_max(uint64_t(d[i]), query_length, target_lengths[i]);
}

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

void ProgressQueue::push(uint64_t units) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(units);
    }
    changed_.notify_one();
}

void ProgressQueue::worker_exited() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++exited_;
    }
    changed_.notify_one();
}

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
                    if (!error_) error_ = std::current_exception();
                }
                request_stop();
            }
            exited();
        });
    }
}

void WorkerGroup::join() noexcept {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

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

bool wait_for_workers(WorkerGroup& group, ProgressQueue& progress, CallerLink& link) {
    using clock = std::chrono::steady_clock;
    bool go_on = true;
    std::vector<uint64_t> units;
    auto last_poll = clock::now();
    for (;;) {
        const auto state = progress.take(units, poll_interval);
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


// Per-call tables every row reads: the longest target from each column on
// and the progress weight of each row.
struct RowTables {
    std::vector<uint64_t> longest_from;  // longest target length of columns c..nt-1
    std::vector<uint64_t> weight_from;   // sum of max(1, length) of columns c..nt-1, wrapping
};

RowTables make_tables(const ByteItems& targets) {
    const size_t nt = targets.size();
    RowTables tables;
    tables.longest_from.assign(nt + 1, 0);
    tables.weight_from.assign(nt + 1, 0);
    for (size_t c = nt; c-- > 0;) {
        const uint64_t len = targets.lengths[c];
        tables.longest_from[c] = std::max(tables.longest_from[c + 1], len);
        tables.weight_from[c] = tables.weight_from[c + 1] + (len == 0 ? 1 : len);
    }
    return tables;
}

struct Rows {
    const CdistRun& run;
    const RowTables& tables;
    uint64_t nq, nt;

    uint64_t first_column(uint64_t row) const { return run.self_mode ? row + 1 : 0; }

    // Progress units of a row: w(query) x sum of w(target) over its columns.
    uint64_t weight(uint64_t row) const {
        const uint64_t len = run.queries->lengths[row];
        return (len == 0 ? 1 : len) * tables.weight_from[first_column(row)];
    }

    template <typename T>
    void mirror(T* matrix, uint64_t row, uint64_t first) const {
        const T* cells = matrix + row * nt;
        for (uint64_t c = first; c < nt; ++c) matrix[c * nt + row] = cells[c];
    }

    void compute(uint64_t row, RowScratch& scratch) const {
        const uint64_t first = first_column(row);
        if (first >= nt) {
            // The last self-mode row has no columns but may hold the marker.
            injected_failure_check(run.queries->data[row], run.queries->lengths[row]);
            return;
        }
        const uint64_t count = nt - first;
        const uint8_t* query = run.queries->data[row];
        const uint64_t qlen = run.queries->lengths[row];
        const uint8_t* const* targets = run.targets->data.data() + first;
        const uint64_t* lengths = run.targets->lengths.data() + first;
        if (run.result_is_float) {
            double* matrix = static_cast<double*>(run.matrix);
            compute_double_row(run.params, query, qlen, targets, lengths, count, 0.0,
                               tables.longest_from[first], matrix + row * nt + first, scratch);
            if (run.self_mode) mirror(matrix, row, first);
        } else {
            int64_t* matrix = static_cast<int64_t*>(run.matrix);
            compute_int_row(run.params.scorer, query, qlen, targets, lengths, count,
                            matrix + row * nt + first);
            if (run.self_mode) mirror(matrix, row, first);
        }
    }
};

bool run_on_caller(const Rows& rows, CallerLink& link) {
    using clock = std::chrono::steady_clock;
    RowScratch scratch;
    auto last_poll = clock::now();
    for (uint64_t row = 0; row < rows.nq; ++row) {
        rows.compute(row, scratch);
        if (rows.run.progress_enabled) {
            const uint64_t w = rows.weight(row);
            if (w != 0 && !link.report(w)) return false;
        }
        if (clock::now() - last_poll >= poll_interval) {
            if (!link.poll()) return false;
            last_poll = clock::now();
        }
    }
    return true;
}

}  // namespace

bool run_cdist(const CdistRun& run, uint64_t workers, CallerLink& link) {
    const uint64_t nq = run.queries->size();
    const uint64_t nt = run.targets->size();
    if (run.self_mode && run.result_is_float) {
        double* matrix = static_cast<double*>(run.matrix);
        for (uint64_t i = 0; i < nq; ++i) matrix[i * nt + i] = 1.0;
    }
    const RowTables tables = make_tables(*run.targets);
    const Rows rows{run, tables, nq, nt};
    if (workers <= 1) return run_on_caller(rows, link);

    std::atomic<uint64_t> next_row{0};
    ProgressQueue progress(workers);
    WorkerGroup group;
    auto body = [&] {
        RowScratch scratch;
        while (!group.stop_requested()) {
            const uint64_t row = next_row.fetch_add(1, std::memory_order_relaxed);
            if (row >= nq) return;
            rows.compute(row, scratch);
            if (run.progress_enabled) progress.push(rows.weight(row));
        }
    };
    auto exited = [&progress]() noexcept { progress.worker_exited(); };
    // A thread that fails to start leaves the group's destructor to stop and
    // join those already running.
    group.start(workers, body, exited);
    return wait_for_workers(group, progress, link);
}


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
