#include "cdist/cdist_threshold.hpp"

#include <algorithm>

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
      progress_enabled_(progress_enabled) {}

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
    const ByteItems& targets = self_mode_ ? queries_ : targets_;
    const uint64_t nq = queries_.size();
    const uint64_t nt = targets.size();

    checked_buffer_elements(nt, sizeof(double) + 3 * sizeof(uint64_t));
    std::vector<double> out(nt);
    std::vector<const uint8_t*> cand_data(nt);
    std::vector<uint64_t> cand_lengths(nt);
    std::vector<uint64_t> cand_index(nt);
    std::vector<ThresholdItem> found;
    RowScratch scratch;

    while (!group_.stop_requested()) {
        const uint64_t row = next_row_.fetch_add(1, std::memory_order_relaxed);
        if (row >= nq) break;
        const uint8_t* qdata = queries_.data[row];
        const uint64_t qlen = queries_.lengths[row];
        const uint64_t first = self_mode_ ? row + 1 : 0;
        uint64_t weight = 0, count = 0, longest = 0;
        for (uint64_t c = first; c < nt; ++c) {
            const uint64_t tlen = targets.lengths[c];
            weight += pair_weight(qlen, tlen);
            if (similarity_upper_bound(params_.scorer, qlen, tlen, params_.prefix_weight,
                                       params_.prefix_cap) < threshold_)
                continue;
            cand_data[count] = targets.data[c];
            cand_lengths[count] = tlen;
            cand_index[count] = c;
            longest = std::max(longest, tlen);
            ++count;
        }
        compute_double_row(params_, qdata, qlen, cand_data.data(), cand_lengths.data(), count,
                           threshold_, longest, out.data(), scratch);
        found.clear();
        for (uint64_t i = 0; i < count; ++i) {
            if (!(out[i] >= threshold_)) continue;
            found.push_back({ThresholdItem::result, out[i], row, cand_index[i], 0});
            if (self_mode_) found.push_back({ThresholdItem::result, out[i], cand_index[i], row, 0});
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
