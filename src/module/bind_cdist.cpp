// Many-to-many functions: cdist, _ThresholdIterator, cdist_above_threshold and
// cdist_top_k. Converts and checks the inputs, drives the caller's progress
// object and turns the engine's results into Python objects; the engine
// (src/cdist) runs without the interpreter lock.
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>

#include "cdist/cdist_runtime.hpp"
#include "cdist/cdist_threshold.hpp"
#include "cdist/cdist_topk.hpp"
#include "module/byte_view.hpp"
#include "module/errors.hpp"
#include "module/lock_release.hpp"
#include "module/numpy_result.hpp"
#include "module/registration.hpp"
#include "scoring/checked_size.hpp"

namespace morvane {

namespace {

using namespace nb::literals;
using cdist_runtime::ByteItems;
using cdist_runtime::RowParams;

// Each function's own texts for the shared checks.
struct Texts {
    const char* name;
    const char* miss;
    const char* queries_bytes;
    const char* targets_bytes;
    const char* query_cap;
    const char* target_cap;
    const char* hamming_query;
    const char* hamming_target;
    const char* normalized;
};

constexpr Texts cdist_texts = {
    "cdist",
    "cdist scorer must be a Scorer enum value or a known morvane scoring function (e.g. "
    "morvane.levenshtein_scores).",
    "cdist currently requires all queries to be byte-compatible (bytes / 1-byte unicode). Wider "
    "unicode is not yet supported.",
    "cdist currently requires all targets to be byte-compatible (bytes / 1-byte unicode). Wider "
    "unicode is not yet supported.",
    "cdist: query %zu has length %zu, above the SIMD cap of %zu",
    "cdist: target %zu has length %zu, above the SIMD cap of %zu",
    "Hamming requires equal-length inputs (query 0 has length %zu, query %zu has length %zu)",
    "Hamming requires equal-length inputs (query 0 has length %zu, target %zu has length %zu)",
    nullptr,
};

constexpr Texts top_k_texts = {
    "cdist_top_k",
    "cdist_top_k scorer must be a normalized Scorer enum value or a known morvane scoring "
    "function.",
    "cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). Wider "
    "unicode is not yet supported.",
    "cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). Wider "
    "unicode is not yet supported.",
    "cdist_top_k: query %zu length %zu > SIMD cap %zu",
    "cdist_top_k: target %zu length %zu > SIMD cap %zu",
    "Hamming requires equal-length inputs (query 0 length %zu, query %zu length %zu)",
    "Hamming requires equal-length inputs (query 0 length %zu, target %zu length %zu)",
    "cdist_top_k requires a normalized (similarity) scorer that returns a float in [0, 1].",
};

constexpr Texts threshold_texts = {
    "cdist_above_threshold",
    "cdist_above_threshold scorer must be a normalized Scorer enum value or a known morvane "
    "scoring function (e.g. morvane.jaro_similarities).",
    "cdist_above_threshold currently requires byte-compatible inputs (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist_above_threshold currently requires byte-compatible inputs (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist_above_threshold: query %zu length %zu > SIMD cap %zu",
    "cdist_above_threshold: target %zu length %zu > SIMD cap %zu",
    "Hamming requires equal-length inputs (query 0 length %zu, query %zu length %zu)",
    "Hamming requires equal-length inputs (query 0 length %zu, target %zu length %zu)",
    "cdist_above_threshold requires a normalized (similarity) scorer that returns a float in "
    "[0, 1].",
};

template <typename... Args>
[[noreturn]] void raise_formatted(PyObject* type, const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    PyErr_SetString(type, text);
    raise_pending();
}

// int (or a subclass: IntEnum members, bool) -> its id; anything else is
// looked up by identity among the registered scoring functions.
ScorerId resolve_scorer(nb::handle scorer, const Texts& texts) {
    int32_t id = 0;
    if (PyLong_Check(scorer.ptr())) {
        id = nb::cast<int32_t>(scorer);
    } else if (!lookup_scorer(scorer.ptr(), &id)) {
        raise_value_error(texts.miss);
    }
    if (!valid_scorer_id(id))
        raise_formatted(PyExc_RuntimeError, "cdist: unexpected double-valued scorer (%d)", id);
    require_backend_cpu();
    return ScorerId(id);
}

// A collection as a kept-alive tuple and the bytes of its items, read in
// place by the workers while the tuple lives.
struct Snapshot {
    nb::object keepalive;
    ByteItems bytes;
    size_t size() const { return bytes.size(); }
    PyObject* item(size_t i) const { return PyTuple_GET_ITEM(keepalive.ptr(), Py_ssize_t(i)); }
};

// False when the collection is not iterable or holds an item that is not
// byte-compatible; the caller raises its own NotImplementedError.
bool take_snapshot(nb::handle collection, Snapshot& out) {
    PyObject* tuple = PySequence_Tuple(collection.ptr());
    if (!tuple) {
        PyErr_Clear();
        return false;
    }
    out.keepalive = nb::steal(tuple);
    const size_t n = size_t(PyTuple_GET_SIZE(tuple));
    out.bytes.data.resize(n);
    out.bytes.lengths.resize(n);
    for (size_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(tuple, Py_ssize_t(i));
        const int code = classify(item);
        if (!code) return false;
        out.bytes.lengths[i] = view(item, code, &out.bytes.data[i]);
    }
    return true;
}

struct Inputs {
    Snapshot queries;
    Snapshot targets;  // unused in self mode
    bool self_mode = false;
    const ByteItems& target_bytes() const { return self_mode ? queries.bytes : targets.bytes; }
    PyObject* target_item(size_t i) const {
        return self_mode ? queries.item(i) : targets.item(i);
    }
};

void check_caps(const ByteItems& items, const char* format) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items.lengths[i] > cdist_runtime::simd_cap)
            raise_formatted(PyExc_NotImplementedError, format, i, size_t(items.lengths[i]),
                            size_t(cdist_runtime::simd_cap));
}

// Snapshots, the length cap and the Hamming rule, in that order.
void take_inputs(nb::handle queries, nb::handle targets, ScorerId scorer, const Texts& texts,
                 bool hamming_distance_too, Inputs& in) {
    in.self_mode = queries.ptr() == targets.ptr();
    if (!take_snapshot(queries, in.queries)) raise_not_implemented_error(texts.queries_bytes);
    if (!in.self_mode && !take_snapshot(targets, in.targets))
        raise_not_implemented_error(texts.targets_bytes);
    // Positions are kept in 32 bits (kept pairs, the processing orders).
    constexpr size_t index_limit = std::numeric_limits<uint32_t>::max();
    if (in.queries.size() > index_limit || in.target_bytes().size() > index_limit)
        raise_formatted(PyExc_OverflowError, "%s supports at most 4294967295 queries and targets",
                        texts.name);
    check_caps(in.queries.bytes, texts.query_cap);
    if (!in.self_mode) check_caps(in.targets.bytes, texts.target_cap);

    const bool hamming = scorer == ScorerId::hamming_normalized ||
                         (hamming_distance_too && scorer == ScorerId::hamming);
    if (!hamming) return;
    const ByteItems& qs = in.queries.bytes;
    const ByteItems& ts = in.target_bytes();
    if (qs.size() == 0 && ts.size() == 0) return;
    const uint64_t reference = qs.size() ? qs.lengths[0] : ts.lengths[0];
    for (size_t i = 1; i < qs.size(); ++i)
        if (qs.lengths[i] != reference)
            raise_formatted(PyExc_ValueError, texts.hamming_query, size_t(reference), i,
                            size_t(qs.lengths[i]));
    if (in.self_mode) return;
    for (size_t i = 0; i < ts.size(); ++i)
        if (ts.lengths[i] != reference)
            raise_formatted(PyExc_ValueError, texts.hamming_target, size_t(reference), i,
                            size_t(ts.lengths[i]));
}

void require_similarity(ScorerId scorer, const Texts& texts) {
    if (is_distance_scorer(scorer)) raise_value_error(texts.normalized);
}

uint64_t worker_count(uint64_t cpu_count, uint64_t queries) {
    const uint64_t n = cpu_count < queries ? cpu_count : queries;
    return n == 0 ? 1 : n;
}

// Keeps the pending Python error, if any, around calls into Python made
// during cleanup (the error that is unwinding the caller's frame must reach
// it as itself), and discards the errors of those calls.
class PendingErrorKept {
public:
#if PY_VERSION_HEX >= 0x030C0000
    PendingErrorKept() noexcept : error_(PyErr_GetRaisedException()) {}
    ~PendingErrorKept() {
        PyErr_Clear();
        if (error_) PyErr_SetRaisedException(error_);
    }
#else
    PendingErrorKept() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~PendingErrorKept() {
        PyErr_Clear();
        PyErr_Restore(type_, value_, traceback_);
    }
#endif
    PendingErrorKept(const PendingErrorKept&) = delete;
    PendingErrorKept& operator=(const PendingErrorKept&) = delete;

private:
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* error_;
#else
    PyObject* type_;
    PyObject* value_;
    PyObject* traceback_;
#endif
};

// The caller's progress object: tqdm(total=...) once; update(n) and close()
// on what it returned, unless that was None.
struct Progress {
    nb::object bar;
    bool enabled = false;

    void start(nb::handle tqdm, uint64_t total) {
        if (tqdm.is_none()) return;
        bar = call_into_python([&] { return tqdm(nb::arg("total") = total); });
        enabled = !bar.is_none();
    }
    void update(uint64_t units) {
        call_into_python([&] { bar.attr("update")(units); });
    }
    void close() {
        if (enabled) call_into_python([&] { bar.attr("close")(); });
    }
    // For cleanup: close() with its error discarded and a pending error kept.
    void close_quietly() noexcept {
        if (!enabled) return;
        PendingErrorKept kept;
        call_into_python([&] { Py_XDECREF(PyObject_CallMethod(bar.ptr(), "close", nullptr)); });
    }
};

// The calling thread's side of a run, entered with the interpreter lock
// released. A failure leaves its Python error pending for the caller; once
// the interpreter is exiting it stops the run without touching Python.
class PythonLink final : public cdist_runtime::CallerLink {
public:
    PythonLink(Progress& progress, LockRelease& released)
        : progress_(progress), released_(released) {}

    bool report(uint64_t units) override {
        return released_.with_lock([&] {
            try {
                progress_.update(units);
                return true;
            } catch (nb::python_error& e) {
                e.restore();
                return false;
            }
        });
    }

    bool poll() override {
        return released_.with_lock([] { return PyErr_CheckSignals() == 0; });
    }

private:
    Progress& progress_;
    LockRelease& released_;
};

template <typename T>
nb::object cdist_matrix(const Inputs& in, const RowParams& params, nb::handle tqdm,
                        uint64_t cpu_count) {
    const size_t nq = in.queries.size();
    const size_t nt = in.target_bytes().size();
    // NumPy's import allocates too (its math library's buffers, which end
    // the process when they cannot be had): import it before the matrix
    // takes the memory, so that a call near the limit fails as MemoryError.
    call_into_python([] { import_numpy(); });
    // Left unfilled: the run writes every cell once, on the workers, so the
    // pages are first touched in parallel.
    std::unique_ptr<T[]> matrix(new T[checked_buffer_cells(nq, nt, sizeof(T))]);

    Progress progress;
    if (!tqdm.is_none())
        progress.start(tqdm, cdist_runtime::total_weight(in.queries.bytes, in.target_bytes(),
                                                         in.self_mode));
    cdist_runtime::CdistRun run;
    run.queries = &in.queries.bytes;
    run.targets = &in.target_bytes();
    run.self_mode = in.self_mode;
    run.params = params;
    run.result_is_float = std::is_same<T, double>::value;
    run.matrix = matrix.get();
    run.progress_enabled = progress.enabled;

    bool completed;
    {
        LockRelease released;
        PythonLink link(progress, released);
        completed = cdist_runtime::run_cdist(run, worker_count(cpu_count, nq), link);
    }
    if (!completed) raise_pending();
    progress.close();
    return matrix_to_numpy(std::move(matrix), nq, nt);
}

nb::object cdist_entry(nb::handle queries, nb::handle targets, nb::handle scorer_arg,
                       nb::handle tqdm, uint64_t cpu_count, double prefix_weight,
                       double prefix_threshold, uint64_t prefix_cap) {
    const ScorerId scorer = resolve_scorer(scorer_arg, cdist_texts);
    Inputs in;
    take_inputs(queries, targets, scorer, cdist_texts, true, in);
    const RowParams params{scorer, prefix_weight, prefix_threshold, prefix_cap};
    if (is_distance_scorer(scorer)) return cdist_matrix<int64_t>(in, params, tqdm, cpu_count);
    return cdist_matrix<double>(in, params, tqdm, cpu_count);
}

nb::object cdist_top_k_entry(nb::handle queries, nb::handle targets, nb::handle scorer_arg,
                             uint64_t k, nb::handle tqdm, uint64_t cpu_count,
                             bool reject_duplicates, double prefix_weight,
                             double prefix_threshold, uint64_t prefix_cap) {
    const ScorerId scorer = resolve_scorer(scorer_arg, top_k_texts);
    require_similarity(scorer, top_k_texts);
    Inputs in;
    take_inputs(queries, targets, scorer, top_k_texts, false, in);

    Progress progress;
    if (!tqdm.is_none())
        progress.start(tqdm, cdist_runtime::total_weight(in.queries.bytes, in.target_bytes(),
                                                         in.self_mode));
    cdist_topk::TopKRun run;
    run.queries = &in.queries.bytes;
    run.targets = &in.target_bytes();
    run.self_mode = in.self_mode;
    run.params = RowParams{scorer, prefix_weight, prefix_threshold, prefix_cap};
    run.k = k;
    run.reject_duplicates = reject_duplicates;
    run.progress_enabled = progress.enabled;

    std::vector<cdist_topk::PairEntry> kept;
    bool completed;
    {
        LockRelease released;
        PythonLink link(progress, released);
        completed = cdist_topk::cdist_top_k_run(run, worker_count(cpu_count, in.queries.size()),
                                                link, kept);
    }
    if (!completed) raise_pending();
    progress.close();
    nb::list out;
    for (const auto& e : kept)
        out.append(nb::make_tuple(e.score, nb::borrow(in.queries.item(e.query_index)),
                                  nb::borrow(in.target_item(e.target_index))));
    return out;
}

// The Python side of one threshold stream. The run is closed (its workers
// joined) before the progress object is closed and before the input tuples
// the workers read are released.
struct ThresholdState {
    Inputs inputs;
    Progress progress;
    std::unique_ptr<cdist_threshold::ThresholdRun> run;
    std::deque<cdist_threshold::ThresholdItem> buffer;
    bool ended = false;

    ~ThresholdState() {
        if (run && !run->in_owner_process()) {
            // Inherited through fork(): the workers are the parent's and its
            // locks may be held by threads that do not exist here, so the run
            // is left alone (its memory stays with this process), and the
            // progress object, the parent's, is not closed.
            (void)run.release();
            return;
        }
        if (run) run->close();
        progress.close_quietly();  // its error is dropped
        run.reset();
    }
};

struct ThresholdIterator {
    std::unique_ptr<ThresholdState> state;
};

nb::object threshold_next(ThresholdIterator& it) {
    if (!it.state) throw nb::stop_iteration();
    ThresholdState& s = *it.state;
    if (s.run && !s.run->in_owner_process())
        raise_formatted(PyExc_RuntimeError,
                        "this cdist_above_threshold iterator was created in process %d; its "
                        "worker threads do not exist in this child process (after fork()), so it "
                        "cannot be read here. Call cdist_above_threshold again in this process.",
                        s.run->owner_pid());
    using cdist_threshold::ThresholdItem;
    for (;;) {
        while (!s.buffer.empty()) {
            const ThresholdItem item = s.buffer.front();
            s.buffer.pop_front();
            if (item.kind == ThresholdItem::result)
                return nb::make_tuple(item.score, nb::borrow(s.inputs.queries.item(item.row)),
                                      nb::borrow(s.inputs.target_item(item.column)));
            if (s.progress.enabled && item.count > 0) s.progress.update(item.count);
        }
        if (s.ended) throw nb::stop_iteration();
        std::deque<ThresholdItem> taken;
        cdist_threshold::ThresholdRun::Take result;
        {
            LockRelease released;
            result = s.run->take(taken, cdist_threshold::queue_capacity,
                                 cdist_runtime::poll_interval);
            // Exiting: stop the workers before this thread is parked for good.
            if (released.exit_began()) s.run->close();
        }
        s.buffer.insert(s.buffer.end(), taken.begin(), taken.end());
        if (result == cdist_threshold::ThresholdRun::Take::end) {
            s.ended = true;
            s.run->rethrow_error();  // a worker's failure ends the stream with its error
            throw nb::stop_iteration();
        }
        if (result == cdist_threshold::ThresholdRun::Take::timeout && PyErr_CheckSignals() != 0)
            raise_pending();
    }
}

nb::object cdist_above_threshold_entry(nb::handle queries, nb::handle targets,
                                       nb::handle scorer_arg, double threshold, nb::handle tqdm,
                                       uint64_t cpu_count, double prefix_weight,
                                       double prefix_threshold, uint64_t prefix_cap) {
    const ScorerId scorer = resolve_scorer(scorer_arg, threshold_texts);
    require_similarity(scorer, threshold_texts);
    if (!(threshold >= 0.0 && threshold <= 1.0))
        raise_value_error("threshold must be a float in [0, 1].");
    auto state = std::make_unique<ThresholdState>();
    take_inputs(queries, targets, scorer, threshold_texts, false, state->inputs);
    const Inputs& in = state->inputs;
    if (!tqdm.is_none())
        state->progress.start(tqdm, cdist_runtime::total_weight(
                                        in.queries.bytes, in.target_bytes(), in.self_mode));
    state->run = std::make_unique<cdist_threshold::ThresholdRun>(
        in.queries.bytes, in.self_mode ? ByteItems{} : in.targets.bytes, in.self_mode,
        RowParams{scorer, prefix_weight, prefix_threshold, prefix_cap}, threshold,
        state->progress.enabled);
    state->run->start(worker_count(cpu_count, in.queries.size()));
    // From here on the state's destructor stops and joins the workers on
    // every path, including a failure to make the Python object.
    return nb::cast(ThresholdIterator{std::move(state)});
}

}  // namespace

void register_cdist_functions(nb::module_& m) {
    // queries, targets and scorer take any object, None included: the bodies
    // check them.
    m.def("cdist", &cdist_entry, "queries"_a.none(), "targets"_a.none(), nb::kw_only(),
          "scorer"_a.none(), "tqdm"_a = nb::none(), "cpu_count"_a = 1, "prefix_weight"_a = 0.1,
          "prefix_threshold"_a = 0.7, "prefix_cap"_a = 4);
    // A fresh import of the same definition reuses the class bound first.
    if (nb::handle existing = nb::type<ThresholdIterator>(); existing.is_valid()) {
        m.attr("_ThresholdIterator") = existing;
    } else {
        nb::class_<ThresholdIterator>(m, "_ThresholdIterator")
            .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
            .def("__next__", &threshold_next);
    }
    m.def("cdist_above_threshold", &cdist_above_threshold_entry, "queries"_a.none(),
          "targets"_a.none(), nb::kw_only(), "scorer"_a.none(), "threshold"_a,
          "tqdm"_a = nb::none(), "cpu_count"_a = 1, "prefix_weight"_a = 0.1, "prefix_threshold"_a = 0.7, "prefix_cap"_a = 4);
    m.def("cdist_top_k", &cdist_top_k_entry, "queries"_a.none(), "targets"_a.none(), nb::kw_only(),
          "scorer"_a.none(), "k"_a, "tqdm"_a = nb::none(), "cpu_count"_a = 1,
          "reject_duplicates"_a = false, "prefix_weight"_a = 0.1, "prefix_threshold"_a = 0.7,
          "prefix_cap"_a = 4);
}

}  // namespace morvane
