// The metric width tables: 4 x 4 cells indexed by (query token width, target
// token width); the diagonal runs the metric's kernel for that token type, the
// other cells raise the metric's own RuntimeError. Baseline units only.
#pragma once
#include <cstdint>
#include <vector>

#include "module/errors.hpp"
#include "module/preprocess.hpp"

namespace morvane {

// `Metric` provides:
//   using result_type; using context_type;
//   static constexpr const char* mismatch_text;
//   template <typename T> static result_type run(const context_type&, const T* q, size_t n,
//                                                const T* t, size_t m);
template <typename Metric>
struct WidthTable {
    using R = typename Metric::result_type;
    using Ctx = typename Metric::context_type;
    using Cell = R (*)(const Ctx&, const TokenVariant&, const TokenVariant&);

    template <typename T>
    static R diagonal(const Ctx& ctx, const TokenVariant& q, const TokenVariant& t) {
        const auto& qv = std::get<std::vector<T>>(q);
        const auto& tv = std::get<std::vector<T>>(t);
        return Metric::template run<T>(ctx, qv.data(), qv.size(), tv.data(), tv.size());
    }

    static R width_mismatch_arm(const Ctx&, const TokenVariant&, const TokenVariant&) {
        raise_runtime_error(Metric::mismatch_text);
    }

    static constexpr Cell cells[16] = {
        diagonal<uint8_t>,  width_mismatch_arm, width_mismatch_arm, width_mismatch_arm,
        width_mismatch_arm, diagonal<uint16_t>, width_mismatch_arm, width_mismatch_arm,
        width_mismatch_arm, width_mismatch_arm, diagonal<uint32_t>, width_mismatch_arm,
        width_mismatch_arm, width_mismatch_arm, width_mismatch_arm, diagonal<uint64_t>};

    static R visit(const Ctx& ctx, const TokenVariant& q, const TokenVariant& t) {
        return cells[4 * q.index() + t.index()](ctx, q, t);
    }
};

struct NoContext {};

// The usual metric: no context, and a kernel that raises no Python error and
// reads no Python object (see releases_lock).
template <typename R>
struct LockFreeMetric {
    using result_type = R;
    using context_type = NoContext;
    static constexpr bool lock_free = true;
};

}  // namespace morvane
