#include "cdist/cdist_threshold.hpp"

#include <algorithm>

#include "metrics/packed_patterns_simd.hpp"
#include "scoring/checked_size.hpp"

namespace morvane::cdist_threshold {

using namespace cdist_runtime;

ThresholdRun::ThresholdRun(ByteItems queries, ByteItems targets, bool self_mode,
                           RowParams params, double threshold, bool progress_enabled)
    : queries_(std::move(queries)),
      targets_(std::move(targets)),
      self_mode_(self_mode),
      params_(params),
      threshold_(threshold),
      progress_enabled_(progress_enabled) {
    const uint64_t nq = queries_.size();
    order_.resize(nq);
    for (uint32_t i = 0; i < nq; ++i) order_[i] = i;
    const auto& lengths = queries_.lengths;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t a, uint32_t b) { return lengths[a] > lengths[b]; });
    units_ = plan_units(order_, queries_, packable_scorer(params_.scorer));
    const ByteItems& columns = self_mode_ ? queries_ : targets_;
    const uint64_t nt = columns.size();
    column_index_.resize(nt);
    column_data_.resize(nt);
    column_lengths_.resize(nt);
    for (uint64_t c = 0; c < nt; ++c) {
        const uint64_t t = self_mode_ ? order_[c] : c;
        column_index_[c] = t;
        column_data_[c] = columns.data[t];
        column_lengths_[c] = columns.lengths[t];
    }
    weight_from_.assign(nt + 1, 0);
    for (uint64_t c = nt; c-- > 0;)
        weight_from_[c] = weight_from_[c + 1] + (column_lengths_[c] == 0 ? 1 : column_lengths_[c]);
}

void ThresholdRun::start(uint64_t workers) {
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
    std::vector<ThresholdItem> found;
    std::vector<uint16_t> distances;
    RowScratch scratch;

    while (!group_.stop_requested()) {
        const uint64_t u = next_unit_.fetch_add(1, std::memory_order_relaxed);
        if (u >= units_.size()) break;
        const RowUnit& unit = units_[u];
        const uint8_t* qdata[32];
        uint64_t qlen[32];
        uint64_t lo = UINT64_MAX, hi = 0;
        for (uint32_t i = 0; i < unit.count; ++i) {
            const uint32_t q = order_[unit.first + i];
            qdata[i] = queries_.data[q];
            qlen[i] = queries_.lengths[q];
            lo = std::min(lo, qlen[i]);
            hi = std::max(hi, qlen[i]);
        }
        const uint64_t first = self_mode_ ? unit.first + 1 : 0;
        uint64_t weight = 0, count = 0, longest = 0;
        for (uint32_t i = 0; i < unit.count && progress_enabled_; ++i) {
            const uint64_t from = self_mode_ ? std::min(unit.first + i + 1, nt) : 0;
            weight += (qlen[i] == 0 ? 1 : qlen[i]) * weight_from_[from];
        }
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
        found.clear();
        auto report = [&](double s, uint32_t i, uint64_t column) {
            if (!(s >= threshold_)) return;
            const uint64_t row = order_[unit.first + i];
            const uint64_t col = column_index_[column];
            found.push_back({ThresholdItem::result, s, row, col, 0});
            if (self_mode_) found.push_back({ThresholdItem::result, s, col, row, 0});
        };
        if (unit.bits == 0) {
            out.resize(std::max<uint64_t>(out.size(), count));
            const bool whole = score_row_in_chunks(
                count, [this] { return !group_.stop_requested(); },
                [&](uint64_t done, uint64_t n) {
                    compute_double_row(params_, qdata[0], qlen[0], cand_data.data() + done,
                                       cand_lengths.data() + done, n, threshold_, longest,
                                       out.data() + done, scratch);
                });
            if (!whole) break;  // stopped: the stream ends here
            for (uint64_t j = 0; j < count; ++j) report(out[j], 0, cand_column[j]);
        } else {
            const size_t lanes = cdist_simd::packed_lane_count(unit.bits);
            out.resize(std::max<uint64_t>(out.size(), checked_size_product(count, lanes)));
            compute_double_block(params_, unit.bits, qdata, qlen, unit.count,
                                 cand_data.data(), cand_lengths.data(), count, out.data(),
                                 distances);
            // Row by row, each lane keeping only the columns after its own.
            for (uint32_t i = 0; i < unit.count; ++i)
                for (uint64_t j = 0; j < count; ++j)
                    if (!self_mode_ || cand_column[j] > unit.first + i)
                        report(out[j * lanes + i], i, cand_column[j]);
        }
        if (progress_enabled_) found.push_back({ThresholdItem::progress, 0.0, 0, 0, weight});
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
