// The module body and the groups of Python functions, in the order the
// module registers them. Each group lives in the binding unit of its entries.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>

namespace morvane {

namespace nb = nanobind;

void define_module(nb::module_ m, const char* doc);

void register_alignment_record_classes(nb::module_& m);  // AlignmentResult, AlignmentPath
void register_local_score_functions(nb::module_& m);     // smith_waterman_score(s)
void register_local_farrar_functions(nb::module_& m);    // farrar scores, prepared local objects
void register_global_prepared_affine_functions(nb::module_& m);
void register_batch_functions(nb::module_& m);           // prepared batches (_vexa only)
void register_global_score_functions(nb::module_& m);    // needleman_wunsch_score(s)
void register_levenshtein_functions(nb::module_& m);
void register_osa_functions(nb::module_& m);
void register_hamming_functions(nb::module_& m);
void register_indel_functions(nb::module_& m);
void register_true_damerau_functions(nb::module_& m);
void register_jaro_functions(nb::module_& m);
void register_metric_top_k_functions(nb::module_& m);    // levenshtein_top_k .. jaro_winkler_top_k
void register_smith_waterman_top_k_function(nb::module_& m);
void register_extract_function(nb::module_& m);
void register_cdist_functions(nb::module_& m);           // after _register_scorer

// Functions inside the groups above, in registration order.
void register_smith_waterman_scores_function(nb::module_& m);  // after smith_waterman_score
void register_smith_waterman_path_function(nb::module_& m);    // after smith_waterman_scores
void register_needleman_wunsch_path_function(nb::module_& m);  // after needleman_wunsch_scores
// After smith_waterman_farrar_score.
void register_smith_waterman_farrar_scores_function(nb::module_& m);
void register_local_prepared_functions(nb::module_& m);  // prepared pair classes and functions
// The affine checkpointed CIGAR functions and smith_waterman_trade_cigar.
void register_smith_waterman_checkpointed_cigar_function(nb::module_& m);
void register_needleman_wunsch_checkpointed_cigar_function(nb::module_& m);
void register_smith_waterman_trade_cigar_function(nb::module_& m);
// In register_batch_functions: _PreparedScoreBatch, _PreparedAffineScoreBatch.
void register_global_batch_functions(nb::module_& m);
void register_global_affine_batch_functions(nb::module_& m);
void bind_prepared_affine_cigar_class(nb::module_& m);  // _PreparedAffineCigar, before the functions
void register_local_cigar_functions(nb::module_& m);    // smith_waterman_path_info .. trade_cigar
void register_global_cigar_functions(nb::module_& m);   // needleman_wunsch_path_info .. trade_cigar

// Scorer registry: identity of a scoring function object -> scorer id.
void register_scorer(PyObject* fn, int32_t scorer_id);
bool lookup_scorer(PyObject* fn, int32_t* scorer_id);

}  // namespace morvane
