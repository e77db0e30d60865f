// The module body and the groups of registration rows, in the order the
// module registers them. Each group lives in the binding unit of its entries.
#pragma once
#include <nanobind/nanobind.h>

#include <cstdint>

namespace morvane {

namespace nb = nanobind;

void define_module(nb::module_ m, const char* doc);

void register_alignment_record_classes(nb::module_& m);  // AlignmentResult, AlignmentPath
void register_local_score_rows(nb::module_& m);           // smith_waterman_score(s)
void register_local_farrar_rows(nb::module_& m);          // farrar scores, prepared local objects
void register_global_prepared_affine_rows(nb::module_& m);
void register_batch_rows(nb::module_& m);                 // prepared batches (_vexa only)
void register_global_score_rows(nb::module_& m);          // needleman_wunsch_score(s)
void register_levenshtein_rows(nb::module_& m);
void register_osa_rows(nb::module_& m);
void register_hamming_rows(nb::module_& m);
void register_indel_rows(nb::module_& m);
void register_true_damerau_rows(nb::module_& m);
void register_jaro_rows(nb::module_& m);
void register_metric_top_k_rows(nb::module_& m);          // levenshtein_top_k .. jaro_winkler_top_k
void register_smith_waterman_top_k_row(nb::module_& m);
void register_extract_row(nb::module_& m);
void register_cdist_rows(nb::module_& m);                  // after _register_scorer

// Rows inside the groups above, in table order.
void register_smith_waterman_scores_row(nb::module_& m);         // after smith_waterman_score
void register_smith_waterman_path_row(nb::module_& m);           // after smith_waterman_scores
void register_needleman_wunsch_path_row(nb::module_& m);         // after needleman_wunsch_scores
void register_smith_waterman_farrar_scores_row(nb::module_& m);  // after smith_waterman_farrar_score
void register_local_prepared_rows(nb::module_& m);               // prepared pair classes and rows
void register_smith_waterman_checkpointed_cigar_row(nb::module_& m);    // row 7
void register_needleman_wunsch_checkpointed_cigar_row(nb::module_& m);  // row 40
void register_smith_waterman_trade_cigar_row(nb::module_& m);           // row 11
void register_global_batch_rows(nb::module_& m);          // in register_batch_rows, _PreparedScoreBatch
void register_global_affine_batch_rows(nb::module_& m);   // in register_batch_rows, _PreparedAffineScoreBatch
void bind_prepared_affine_cigar_class(nb::module_& m);    // _PreparedAffineCigar, before the rows
void register_local_cigar_rows(nb::module_& m);           // smith_waterman_path_info .. trade_cigar
void register_global_cigar_rows(nb::module_& m);          // needleman_wunsch_path_info .. trade_cigar

// Scorer registry: identity of a scoring function object -> scorer id.
void register_scorer(PyObject* fn, int32_t scorer_id);
bool lookup_scorer(PyObject* fn, int32_t* scorer_id);

}  // namespace morvane
