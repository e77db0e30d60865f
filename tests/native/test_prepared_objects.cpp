// Prepared score objects below the Python layer: the width alternative a
// maker picks, the makers' width errors, deep copies and moves, and a batch
// object recorded as global-made scored by the local scorer. Prints one line
// per check and a closing count; exits non-zero on any failure.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scoring/prepared_score.hpp"

#include "check.hpp"

using namespace morvane;
using namespace morvane::farrar_fixed_kernel;

namespace {

// Turns a C string into one code per character, the byte values themselves and no terminator, so
// letters serve directly as symbol codes.
std::vector<uint8_t> codes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Builds a pair whose width byte is taken as given, so a width no maker accepts can be built here
// too.
EncodedPair pair_of(const char* q, const char* t, uint8_t width) {
    EncodedPair pair;
    pair.width = width;
    pair.query_codes = codes(q);
    pair.target_codes = codes(t);
    return pair;
}

// Keeps the targets in the order given; an empty string gives an empty target.
EncodedBatch batch_of(const char* q, std::vector<const char*> ts, uint8_t width) {
    EncodedBatch batch;
    batch.width = width;
    batch.query_codes = codes(q);
    for (const char* t : ts) batch.target_codes.push_back(codes(t));
    return batch;
}

// True only when make throws a std::runtime_error whose message equals text exactly; no throw, or
// another message, gives false, and other exception types are not caught here.
template <typename Make>
bool throws_text(Make&& make, const char* text) {
    try {
        make();
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) == text;
    }
    return false;
}

// Gives the address of the first profile cell of whichever width alternative the variant holds, so
// two objects can be compared for shared storage.
const void* profile_data(const PreparedScoreObject& p) {
    return std::visit([](const auto& c) -> const void* { return c.profile.data(); }, p.context);
}

// The state the test expects of a moved-from object: both the profile and h_load buffers are
// empty.
bool profile_empty(const PreparedScoreObject& p) {
    return std::visit([](const auto& c) { return c.profile.empty() && c.h_load.empty(); },
                      p.context);
}

}  // namespace

int main() {
    // Query ACGTACGTAC against ACGTTACGAC with 2 / -1 / -1 scores 14.
    const char* q = "ACGTACGTACGTACGTACGTACGTACGTACGTACG";  // 35 positions: two int8 segments
    const char* t = "ACGTTACGACGTACCGTACGTAAACGTACG";
    // Each pass runs the same pair at one lane width, so every check below is made once per
    // variant alternative.
    for (uint8_t width : {8, 16, 32, 64}) {
        PreparedScoreObject p = make_prepared_score(pair_of(q, t, width), 2, -1, -1, 0, 64, 0, true);
        // Maps the width byte to the variant index it should select: 8 to 0, 16 to 1, 32 to 2, 64
        // to 3.
        const size_t index = width == 8 ? 0 : width == 16 ? 1 : width == 32 ? 2 : 3;
        check(p.context.index() == index, "width byte selects the alternative");
        const int64_t score = local_prepared_score(p);
        // Scoring the same object twice shows that a score leaves the object able to give the same
        // value again.
        check(score > 0 && local_prepared_score(p) == score, "scored twice, same value");

        PreparedScoreObject copy = p;
        // Different addresses mean the copy duplicated the profile rather than sharing it with its
        // source.
        check(profile_data(copy) != profile_data(p), "copy owns its buffers");
        check(local_prepared_score(copy) == score && local_prepared_score(p) == score,
              "copy and source score alike");
        // After the move, p is only examined through profile_empty, never scored.
        PreparedScoreObject moved = std::move(p);
        check(moved.context.index() == index && profile_empty(p),
              "move keeps the index and empties the source");
        check(local_prepared_score(moved) == score, "moved-to object scores alike");

        // Opening and extension both -1 make the affine gap cost equal to the linear gap -1, so
        // the same score is expected.
        PreparedAffineScoreObject a =
            make_local_prepared_affine_score(pair_of(q, t, width), 2, -1, -1, -1);
        PreparedAffineScoreObject a_copy = a;
        check(local_prepared_affine_score(a) == score && local_prepared_affine_score(a_copy) == score,
              "affine object with equal gaps scores like the linear one");
    }

    // Each maker throws its own message for a width outside 8, 16, 32 and 64; the tests match the
    // text exactly, so changing a message breaks them.
    check(throws_text([] { make_prepared_score(pair_of("A", "A", 12), 2, -1, -1, 0, 64, 0, true); },
                      "unsupported Farrar score width"),
          "linear maker refuses width 12");
    check(throws_text([] { make_local_prepared_affine_score(pair_of("A", "A", 0), 2, -1, -3, -1); },
                      "unsupported affine Farrar score width"),
          "affine maker refuses width 0");
    check(throws_text([] { make_local_prepared_score_batch(batch_of("A", {"A"}, 12), 2, -1, -1, 0, 64, 0); },
                      "unsupported prepared batch Farrar score width"),
          "batch maker refuses width 12");
    check(throws_text([] { make_local_prepared_affine_score_batch(batch_of("A", {"A"}, 7), 2, -1, -3, -1); },
                      "unsupported prepared batch affine Farrar score width"),
          "affine batch maker refuses width 7");

    // A batch holding another kind's closed forms and no horizontal-gap row:
    // the local scorer must neither trust the values nor write past the row.
    for (uint8_t width : {8, 16, 32, 64}) {
        // The targets cover a normal one, an empty one, a short one, one with a single symbol and
        // the query itself.
        const EncodedBatch batch = batch_of(q, {t, "", "ACGT", "TTTT", q}, width);
        PreparedScoreBatchObject local = make_local_prepared_score_batch(batch, 2, -1, -1, 0, 64, 0);
        const std::vector<int64_t> want = local_prepared_score_batch_scores(local);
        PreparedScoreBatchObject copy = local;
        check(local_prepared_score_batch_scores(copy) == want, "batch copy scores alike");

        // The copy is relabelled as global-made and then changed so that it holds no usable local
        // state.
        PreparedScoreBatchObject foreign = local;
        foreign.kind = detail::ScoreKind::global;
        std::visit(
            [](auto& c) {
                // Clearing and then shrinking drops the capacity as well, so any write into the
                // row would fall outside its storage.
                c.e_column.clear();
                c.e_column.shrink_to_fit();
                // Every shortcut is marked present with a value no local score here takes, so a
                // scorer that used it would give a wrong score.
                for (auto& s : c.target_shortcuts) s = TargetShortcut{-12345, true};
            },
            foreign.context);
        check(local_prepared_score_batch_scores(foreign) == want,
              "global-made batch gets local scores");
        // A second call shows the first left the object in a state that still scores the same.
        check(local_prepared_score_batch_scores(foreign) == want, "and again");
        // The scorer must leave the shortcuts as they were: every entry still has to be present
        // and still hold -12345.
        const bool kept = std::visit(
            [](const auto& c) {
                for (const auto& s : c.target_shortcuts)
                    if (!s.has_value || s.score != -12345) return false;
                return true;
            },
            foreign.context);
        check(kept, "the maker's closed forms stay in the object");

        // Equal opening and extension of -1 again make the affine batch match the linear one,
        // target by target.
        PreparedAffineScoreBatchObject affine =
            make_local_prepared_affine_score_batch(batch, 2, -1, -1, -1);
        PreparedAffineScoreBatchObject affine_copy = affine;
        check(local_prepared_affine_batch_scores(affine_copy) == want &&
                  local_prepared_affine_batch_scores(affine) == want,
              "affine batch with equal gaps scores like the linear one");
    }

    return report();
}
