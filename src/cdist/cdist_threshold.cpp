#include "cdist/cdist_threshold.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>

#include "metrics/packed_patterns_simd.hpp"
#include "scoring/checked_size.hpp"

namespace morvane::cdist_threshold {

using namespace cdist_runtime;

namespace {

// Forks this process has gone through as a child, counted by a handler that
// fork() runs in the child: a run remembers the count it was made under and
// so knows in one load whether it is in its own process.
std::atomic<uint64_t> child_forks{0};
std::atomic<bool> counting_forks{false};

uint64_t fork_count() {
    static const bool registered = [] {
        const bool ok = pthread_atfork(nullptr, nullptr, [] {
                            child_forks.fetch_add(1, std::memory_order_relaxed);
                        }) == 0;
        counting_forks.store(ok);
        return ok;
    }();
    (void)registered;
    return child_forks.load(std::memory_order_relaxed);
}

}  // namespace

ThresholdRun::ThresholdRun(ByteItems queries, ByteItems targets, bool self_mode,
                           RowParams params, double threshold, bool progress_enabled)
    : queries_(std::move(queries)),
      targets_(std::move(targets)),
      self_mode_(self_mode),
      params_(params),
      threshold_(threshold),
      progress_enabled_(progress_enabled),
      owner_pid_(int(getpid())),
      owner_fork_count_(fork_count()) {}

bool ThresholdRun::in_owner_process() const noexcept {
    // Without the handler (its registration failed) ask for the process id.
    if (!counting_forks.load(std::memory_order_relaxed)) return int(getpid()) == owner_pid_;
    return child_forks.load(std::memory_order_relaxed) == owner_fork_count_;
}

namespace {

// Rows per window of a one-worker stream: the window's results wait for its
// last row, so windows hold about 2^20 results at most.
uint64_t window_rows(uint64_t columns) {
    constexpr uint64_t results = uint64_t(1) << 20;
    return std::max<uint64_t>(1, std::min<uint64_t>(2048, results / std::max<uint64_t>(columns, 1)));
}

}  // namespace

void ThresholdRun::start(uint64_t workers) {
    const uint64_t nq = queries_.size();
    const ByteItems& columns = self_mode_ ? queries_ : targets_;
    const uint64_t nt = columns.size();
    const auto& lengths = queries_.lengths;
    const bool pack = packable_scorer(params_.scorer);
    order_.resize(nq);
    for (uint32_t i = 0; i < nq; ++i) order_[i] = i;
    ordered_ = workers <= 1;
    if (ordered_) {
        // Windows of neighbouring rows, each sorted by lane width so that its
        // short queries still pack; the columns keep the caller's order.
        auto rank = [&](uint32_t q) {
            const unsigned bits = cdist_simd::packed_lane_bits(lengths[q]);
            return bits == 0 ? 0u : 128u / bits;
        };
        const uint64_t width = window_rows(nt);
        for (uint64_t w0 = 0; w0 < nq; w0 += width) {
            const uint64_t w1 = std::min(nq, w0 + width);
            std::stable_sort(order_.begin() + std::ptrdiff_t(w0), order_.begin() + std::ptrdiff_t(w1),
                             [&](uint32_t a, uint32_t b) { return rank(a) < rank(b); });
            const std::vector<uint32_t> window(order_.begin() + std::ptrdiff_t(w0),
                                               order_.begin() + std::ptrdiff_t(w1));
            const uint64_t u0 = units_.size();
            for (RowUnit unit : plan_units(window, queries_, pack)) {
                unit.first += w0;
                units_.push_back(unit);
            }
            batches_.push_back({u0, units_.size(), w0, w1});
        }
    } else {
        // Longest query first, so that short queries of one lane width pack
        // together; in self mode the columns follow the same order.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return lengths[a] > lengths[b]; });
        units_ = plan_units(order_, queries_, pack);
        for (uint64_t u = 0; u < units_.size(); ++u)
            batches_.push_back({u, u + 1, units_[u].first, units_[u].first + units_[u].count});
    }
    column_index_.resize(nt);
    column_data_.resize(nt);
    column_lengths_.resize(nt);
    for (uint64_t c = 0; c < nt; ++c) {
        const uint64_t t = self_mode_ && !ordered_ ? order_[c] : c;
        column_index_[c] = t;
        column_data_[c] = columns.data[t];
        column_lengths_[c] = columns.lengths[t];
    }
    weight_from_.assign(nt + 1, 0);
    for (uint64_t c = nt; c-- > 0;)
        weight_from_[c] = weight_from_[c + 1] + (column_lengths_[c] == 0 ? 1 : column_lengths_[c]);

    active_workers_.store(workers);
    try {
        group_.start(workers, [this] { worker(); }, [this]() noexcept { worker_exited(); });
    } catch (...) {
        close();
        throw;
    }
}

void ThresholdRun::worker() {
    const uint64_t nt = column_index_.size();
    checked_buffer_elements(nt, sizeof(double) + 3 * sizeof(uint64_t));
    std::vector<double> out;
    std::vector<const uint8_t*> cand_data(nt);
    std::vector<uint64_t> cand_lengths(nt);
    std::vector<uint64_t> cand_column(nt);
    std::vector<uint16_t> distances;
    RowScratch scratch;
    // Results of each row of a batch, sent in row order once the batch is done.
    std::vector<std::vector<ThresholdItem>> rows;
    std::vector<ThresholdItem> found;

    // The row key orders pairs in self mode: the row of position p covers the
    // columns whose position is above its key. Ordered streams keep the
    // columns in caller order, so the key is the row's caller position.
    auto key = [this](uint64_t p) -> uint64_t { return ordered_ ? order_[p] : p; };

    while (!group_.stop_requested()) {
        const uint64_t b = next_batch_.fetch_add(1, std::memory_order_relaxed);
        if (b >= batches_.size()) break;
        const Batch& batch = batches_[b];
        const uint64_t row_count = batch.row_end - batch.row_begin;
        if (rows.size() < row_count) rows.resize(row_count);
        for (uint64_t r = 0; r < row_count; ++r) rows[r].clear();
        // Slot of position p: by caller position in an ordered stream, else by
        // position (one unit per batch).
        auto slot = [&](uint64_t p) { return (ordered_ ? order_[p] : p) - batch.row_begin; };

        bool stopped = false;
        for (uint64_t u = batch.unit_begin; u < batch.unit_end && !stopped; ++u) {
            if (u != batch.unit_begin && group_.stop_requested()) {
                stopped = true;
                break;
            }
            const RowUnit& unit = units_[u];
            const uint8_t* qdata[32];
            uint64_t qlen[32];
            uint64_t lo = UINT64_MAX, hi = 0, lowest_key = UINT64_MAX;
            for (uint32_t i = 0; i < unit.count; ++i) {
                const uint32_t q = order_[unit.first + i];
                qdata[i] = queries_.data[q];
                qlen[i] = queries_.lengths[q];
                lo = std::min(lo, qlen[i]);
                hi = std::max(hi, qlen[i]);
                lowest_key = std::min(lowest_key, key(unit.first + i));
            }
            const uint64_t first = self_mode_ ? lowest_key + 1 : 0;
            uint64_t count = 0, longest = 0;
            for (uint64_t c = first; c < nt; ++c) {
                const uint64_t tlen = column_lengths_[c];
                const double bound =
                    unit.bits ? block_upper_bound(params_, lo, hi, tlen)
                              : similarity_upper_bound(params_.scorer, qlen[0], tlen,
                                                       params_.prefix_weight, params_.prefix_cap);
                if (bound < threshold_) continue;
                cand_data[count] = column_data_[c];
                cand_lengths[count] = tlen;
                cand_column[count] = c;
                longest = std::max(longest, tlen);
                ++count;
            }
            auto report = [&](std::vector<ThresholdItem>& row_items, double s, uint64_t row,
                              uint64_t column) {
                if (!(s >= threshold_)) return;
                const uint64_t col = column_index_[column];
                row_items.push_back({ThresholdItem::result, s, row, col, 0});
                if (self_mode_) row_items.push_back({ThresholdItem::result, s, col, row, 0});
            };
            // Each row's results, then its progress units.
            auto row_done = [&](std::vector<ThresholdItem>& row_items, uint32_t i) {
                if (!progress_enabled_) return;
                const uint64_t from = self_mode_ ? std::min(key(unit.first + i) + 1, nt) : 0;
                const uint64_t weight = (qlen[i] == 0 ? 1 : qlen[i]) * weight_from_[from];
                row_items.push_back({ThresholdItem::progress, 0.0, 0, 0, weight});
            };
            if (unit.bits == 0) {
                out.resize(std::max<uint64_t>(out.size(), count));
                const bool whole = score_row_in_chunks(
                    count, row_chunk_for(params_.scorer, qlen[0], longest),
                    [this] { return !group_.stop_requested(); },
                    [&](uint64_t done, uint64_t n) {
                        compute_double_row(params_, qdata[0], qlen[0], cand_data.data() + done,
                                           cand_lengths.data() + done, n, threshold_, longest,
                                           out.data() + done, scratch);
                    });
                if (!whole) {
                    stopped = true;
                    break;
                }
                auto& row_items = rows[slot(unit.first)];
                const uint64_t row = order_[unit.first];
                for (uint64_t j = 0; j < count; ++j) report(row_items, out[j], row, cand_column[j]);
                row_done(row_items, 0);
            } else {
                const size_t lanes = cdist_simd::packed_lane_count(unit.bits);
                out.resize(std::max<uint64_t>(out.size(), checked_size_product(count, lanes)));
                compute_double_block(params_, unit.bits, qdata, qlen, unit.count,
                                     cand_data.data(), cand_lengths.data(), count, out.data(),
                                     distances);
                // Row by row, each lane keeping only the columns after its own key.
                for (uint32_t i = 0; i < unit.count; ++i) {
                    auto& row_items = rows[slot(unit.first + i)];
                    const uint64_t row = order_[unit.first + i];
                    const uint64_t own = key(unit.first + i);
                    for (uint64_t j = 0; j < count; ++j)
                        if (!self_mode_ || cand_column[j] > own)
                            report(row_items, out[j * lanes + i], row, cand_column[j]);
                    row_done(row_items, i);
                }
            }
        }
        if (stopped) break;  // the stream ends here
        found.clear();
        for (uint64_t r = 0; r < row_count; ++r)
            found.insert(found.end(), rows[r].begin(), rows[r].end());
        if (!found.empty() && !push(found.data(), found.size())) break;
    }
}

bool ThresholdRun::push(const ThresholdItem* items, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
        if (items_.size() >= queue_capacity && !closed_) {
            // Wake the reader for what is queued before waiting for room.
            not_empty_.notify_all();
            not_full_.wait(lock, [this] { return items_.size() < queue_capacity || closed_; });
        }
        if (closed_) return false;
        items_.push_back(items[i]);
    }
    lock.unlock();
    not_empty_.notify_all();
    return true;
}

void ThresholdRun::worker_exited() noexcept {
    if (active_workers_.fetch_sub(1) != 1) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    not_empty_.notify_all();
}

ThresholdRun::Take ThresholdRun::take(std::deque<ThresholdItem>& out, size_t limit,
                                      std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    not_empty_.wait_for(lock, timeout, [this] { return !items_.empty() || done_; });
    if (items_.empty()) return done_ ? Take::end : Take::timeout;
    const size_t n = std::min(limit, items_.size());
    out.insert(out.end(), items_.begin(), items_.begin() + std::ptrdiff_t(n));
    items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(n));
    lock.unlock();
    not_full_.notify_all();
    return Take::items;
}

void ThresholdRun::close() noexcept {
    group_.request_stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    not_full_.notify_all();
    not_empty_.notify_all();
    group_.join();
}

void ThresholdRun::rethrow_error() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_taken_) return;
        error_taken_ = true;
    }
    group_.rethrow_error();
}

}  // namespace morvane::cdist_threshold
