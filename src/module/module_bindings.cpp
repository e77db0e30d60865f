// Route map from each Python name to its binding function, route and kernel: ROUTES.md.
#include <mutex>
#include <unordered_map>

#include "module/registration.hpp"
#include "cdist/scorer_id.hpp"

namespace morvane {

namespace {

using namespace nb::literals;

using ScorerMap = std::unordered_map<PyObject*, int32_t>;

// Built once: call_once guards the first construction, and the map starts with one bucket and a
// load factor of 1, so it grows as entries arrive.
ScorerMap& scorer_registry() {
    static ScorerMap* registry = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        static ScorerMap storage(1);
        storage.max_load_factor(1.0f);
        registry = &storage;
    });
    return *registry;
}

void register_builtin_scorer(nb::module_& m, const char* name, ScorerId id) {
    // A missing function fails the import with the AttributeError.
    nb::object fn = nb::getattr(m, name);
    register_scorer(fn.ptr(), int32_t(id));
}

}  // namespace

// Registering the same object again only overwrites its id and takes no second reference, so each
// key holds exactly one reference.
void register_scorer(PyObject* fn, int32_t scorer_id) {
    auto& registry = scorer_registry();
    auto [it, inserted] = registry.emplace(fn, scorer_id);
    if (inserted) {
        // Keys are identities: keep each key alive so its address is never
        // reused by another object that would inherit the id.
        Py_INCREF(fn);
    } else {
        it->second = scorer_id;
    }
}

// Lookup is by object identity, not equality: an equal but distinct object is not found. On a miss
// it returns false and leaves *scorer_id unchanged.
bool lookup_scorer(PyObject* fn, int32_t* scorer_id) {
    auto& registry = scorer_registry();
    auto it = registry.find(fn);
    if (it == registry.end()) return false;
    *scorer_id = it->second;
    return true;
}

void define_module(nb::module_ m, const char* doc) {
    m.attr("__doc__") = doc ? nb::object(nb::str(doc)) : nb::none();

    // All functions are defined first, because register_builtin_scorer below reads each name back
    // as an attribute of m.
    register_alignment_record_classes(m);
    bind_prepared_affine_cigar_class(m);
    register_local_score_functions(m);
    register_local_farrar_functions(m);
    register_global_prepared_affine_functions(m);
#if !defined(MORVANE_MODULE_VEXB)
    // Builds that define MORVANE_MODULE_VEXB have no batch functions.
    register_batch_functions(m);
#endif
    register_global_score_functions(m);
    register_levenshtein_functions(m);
    register_osa_functions(m);
    register_hamming_functions(m);
    register_indel_functions(m);
    register_true_damerau_functions(m);
    register_jaro_functions(m);
    register_metric_top_k_functions(m);
    register_smith_waterman_top_k_function(m);
    register_extract_function(m);

    // The damerau_levenshtein names map to the osa ids, matching the kernels their bindings run.
    static const struct {
        const char* name;
        ScorerId id;
    } builtin_scorers[] = {
        {"levenshtein_scores", ScorerId::levenshtein},
        {"levenshtein_normalized_scores", ScorerId::levenshtein_normalized},
        {"damerau_levenshtein_scores", ScorerId::osa},
        {"damerau_levenshtein_normalized_scores", ScorerId::osa_normalized},
        {"hamming_scores", ScorerId::hamming},
        {"hamming_normalized_scores", ScorerId::hamming_normalized},
        {"indel_scores", ScorerId::indel},
        {"indel_normalized_scores", ScorerId::indel_normalized},
        {"true_damerau_levenshtein_scores", ScorerId::true_damerau},
        {"true_damerau_levenshtein_normalized_scores", ScorerId::true_damerau_normalized},
        {"jaro_similarities", ScorerId::jaro},
        {"jaro_winkler_similarities", ScorerId::jaro_winkler},
    };
    for (const auto& entry : builtin_scorers) register_builtin_scorer(m, entry.name, entry.id);

    // This lets Python add an id for any function object or replace an existing one. Because fn
    // may be None, None itself can be registered, keyed by its identity.
    m.def(
        "_register_scorer",
        [](nb::handle fn, int32_t scorer_id) { register_scorer(fn.ptr(), scorer_id); },
        "fn"_a.none(), "scorer_id"_a);
    // The cdist functions are registered last, after the registry already holds every built-in
    // scorer.
    register_cdist_functions(m);
}

}  // namespace morvane
