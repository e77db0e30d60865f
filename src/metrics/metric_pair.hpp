// The pair procedure every metric shares: two byte-compatible inputs go to the
// byte kernel on the objects' own buffers, anything else is tokenised and sent
// through the metric's width table. Baseline units only.
#pragma once
#include <Python.h>

#include "metrics/width_table.hpp"
#include "module/byte_view.hpp"
#include "module/preprocess.hpp"

namespace morvane {

struct PairLengths {
    uint64_t query = 0;
    uint64_t target = 0;
};

// `byte_kernel(q, n, t, m)` runs on the byte path; `Metric` on the token path.
template <typename Metric, typename ByteKernel>
typename Metric::result_type run_metric_pair(PyObject* query, PyObject* target,
                                             const typename Metric::context_type& ctx,
                                             ByteKernel&& byte_kernel,
                                             PairLengths* lengths = nullptr) {
    ByteView q, t;
    if (try_view(query, &q) && try_view(target, &t)) {
        if (lengths) *lengths = {q.size, t.size};
        return byte_kernel(q.data, q.size, t.data, t.size);
    }
    TokenizedPair pair = tokenize_metric_pair(query, target);
    if (lengths) *lengths = {token_count(pair.query_tokens), token_count(pair.target_tokens)};
    return WidthTable<Metric>::visit(ctx, pair.query_tokens, pair.target_tokens);
}

}  // namespace morvane
