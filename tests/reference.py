"""Plain dynamic-programming references, written from the definitions.

Every function takes two sequences of comparable symbols (bytes give ints,
str gives characters, lists/tuples give their items) and fills the full
matrix; no cleverness, so the kernels have something obviously right to
agree with.
"""


def symbols(x):
    """The symbols of an input as the metrics compare them."""
    if isinstance(x, (bytes, bytearray)):
        return list(x)
    if isinstance(x, str):
        return [ord(c) for c in x]
    return list(x)


def levenshtein(a, b):
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
    return d[n][m]


def with_cutoff(distance, cutoff, n, m):
    """The cutoff rule shared by the Levenshtein functions."""
    if cutoff is None or cutoff < 0 or n == 0 or m == 0:
        return distance
    return distance if distance <= cutoff else cutoff + 1


def normalized_by_max(distance, n, m):
    longest = max(n, m)
    if longest == 0:
        return 1.0
    r = distance / longest
    return 0.0 if r >= 1.0 else 1.0 - r


def _score(x, y, match, mismatch):
    return match if x == y else mismatch


def needleman_wunsch(a, b, match=2, mismatch=-1, gap=-1):
    """Global alignment score with a linear gap score of any sign."""
    a, b = symbols(a), symbols(b)
    m, n = len(a), len(b)
    h = [[0] * (n + 1) for _ in range(m + 1)]
    for i in range(m + 1):
        h[i][0] = gap * i
    for j in range(n + 1):
        h[0][j] = gap * j
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            h[i][j] = max(h[i - 1][j - 1] + _score(a[i - 1], b[j - 1], match, mismatch),
                          h[i - 1][j] + gap, h[i][j - 1] + gap)
    return h[m][n]


def needleman_wunsch_rows(a, b, match=2, mismatch=-1, gap=-1):
    """The needleman_wunsch recurrence one row at a time with NumPy, for
    inputs too long for the plain loops. Rows follow the shorter input (the
    score is symmetric); a run of horizontal gaps into column j is the best
    of X[k] + (j - k) * gap over k <= j, a running maximum of X[k] - k * gap."""
    import numpy as np
    a, b = symbols(a), symbols(b)
    if len(a) > len(b):
        a, b = b, a
    m, n = len(a), len(b)
    ids = {}
    qa = [ids.setdefault(x, len(ids)) for x in a]
    tb = np.array([ids.setdefault(x, len(ids)) for x in b], dtype=np.int64)
    col = np.arange(n + 1, dtype=np.int64)
    h = col * gap
    for i in range(1, m + 1):
        x = np.empty(n + 1, dtype=np.int64)
        x[0] = i * gap
        s = np.where(tb == qa[i - 1], match, mismatch)
        x[1:] = np.maximum(h[:-1] + s, h[1:] + gap)
        h = np.maximum.accumulate(x - col * gap) + col * gap
    return int(h[n])


def gotoh_global(a, b, match=2, mismatch=-1, gap_open=-3, gap_extend=-1):
    """Global alignment score with affine gaps of any sign: a gap of k
    positions scores gap_open + (k - 1) * gap_extend. E holds runs of target
    items against gaps, F runs of query items against gaps."""
    a, b = symbols(a), symbols(b)
    m, n = len(a), len(b)
    if m == 0 and n == 0:
        return 0
    if m == 0:
        return gap_open + (n - 1) * gap_extend
    if n == 0:
        return gap_open + (m - 1) * gap_extend
    NEG = None
    h = [[NEG] * (n + 1) for _ in range(m + 1)]
    e = [[NEG] * (n + 1) for _ in range(m + 1)]
    f = [[NEG] * (n + 1) for _ in range(m + 1)]

    def mx(*xs):
        xs = [x for x in xs if x is not None]
        return max(xs) if xs else None

    def add(x, y):
        return None if x is None else x + y

    h[0][0] = 0
    for i in range(1, m + 1):
        h[i][0] = gap_open + (i - 1) * gap_extend
    for j in range(1, n + 1):
        h[0][j] = gap_open + (j - 1) * gap_extend
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            e[i][j] = mx(add(h[i][j - 1], gap_open), add(e[i][j - 1], gap_extend))
            f[i][j] = mx(add(h[i - 1][j], gap_open), add(f[i - 1][j], gap_extend))
            h[i][j] = mx(h[i - 1][j - 1] + _score(a[i - 1], b[j - 1], match, mismatch),
                         e[i][j], f[i][j])
    return h[m][n]


def gotoh_global_fast(a, b, match=2, mismatch=-1, gap_open=-3, gap_extend=-1):
    """The same recurrence as gotoh_global, evaluated one anti-diagonal at a
    time with NumPy, for inputs too long for the plain loops."""
    import numpy as np
    a, b = symbols(a), symbols(b)
    m, n = len(a), len(b)
    if m == 0 or n == 0:
        return gotoh_global(a, b, match, mismatch, gap_open, gap_extend)
    neg = -(1 << 50)
    ids = {}
    qa = np.array([ids.setdefault(x, len(ids)) for x in a], dtype=np.int64)
    tb = np.array([ids.setdefault(x, len(ids)) for x in b], dtype=np.int64)
    h = np.full((m + 1, n + 1), neg, dtype=np.int64)
    e = np.full((m + 1, n + 1), neg, dtype=np.int64)
    f = np.full((m + 1, n + 1), neg, dtype=np.int64)
    h[0, 0] = 0
    h[1:, 0] = gap_open + np.arange(m, dtype=np.int64) * gap_extend
    h[0, 1:] = gap_open + np.arange(n, dtype=np.int64) * gap_extend
    for d in range(2, m + n + 1):
        i = np.arange(max(1, d - n), min(m, d - 1) + 1)
        j = d - i
        e[i, j] = np.maximum(h[i, j - 1] + gap_open, np.where(e[i, j - 1] == neg, neg,
                                                              e[i, j - 1] + gap_extend))
        f[i, j] = np.maximum(h[i - 1, j] + gap_open, np.where(f[i - 1, j] == neg, neg,
                                                              f[i - 1, j] + gap_extend))
        s = np.where(qa[i - 1] == tb[j - 1], match, mismatch)
        h[i, j] = np.maximum(np.maximum(h[i - 1, j - 1] + s, e[i, j]), f[i, j])
    return int(h[m, n])


def gotoh_global_rows(a, b, match=2, mismatch=-1, gap_open=-3, gap_extend=-1):
    """The gotoh_global recurrence one row at a time with NumPy, rows over the
    shorter input (the score is symmetric). Along a row, E(j) = max(X(j - 1)
    + open, E(j - 1) + g) with X the best of the diagonal and F and g =
    max(open, extend) (an E-derived H reopens or extends), so E(j) is the
    best of X(k) + open + (j - 1 - k) * g over k < j, a running maximum."""
    import numpy as np
    a, b = symbols(a), symbols(b)
    if len(a) > len(b):
        a, b = b, a
    m, n = len(a), len(b)
    if m == 0:
        return gotoh_global(a, b, match, mismatch, gap_open, gap_extend)
    g = max(gap_open, gap_extend)
    neg = -(1 << 50)
    ids = {}
    qa = [ids.setdefault(x, len(ids)) for x in a]
    tb = np.array([ids.setdefault(x, len(ids)) for x in b], dtype=np.int64)
    col = np.arange(n + 1, dtype=np.int64)
    h = np.concatenate(([0], gap_open + np.arange(n, dtype=np.int64) * gap_extend))
    f = np.full(n + 1, neg, dtype=np.int64)
    for i in range(1, m + 1):
        f = np.maximum(h + gap_open, np.where(f == neg, neg, f + gap_extend))
        x = np.empty(n + 1, dtype=np.int64)
        x[0] = gap_open + (i - 1) * gap_extend
        s = np.where(tb == qa[i - 1], match, mismatch)
        x[1:] = np.maximum(h[:-1] + s, f[1:])
        e = np.full(n + 1, neg, dtype=np.int64)
        e[1:] = np.maximum.accumulate(x[:-1] - col[:-1] * g) + gap_open + (col[1:] - 1) * g
        h = np.maximum(x, e)
    return int(h[n])


def smith_waterman_linear(a, b, match, mismatch, gap):
    """Best local score with a linear gap score (any signs), full matrix."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    h = [[0] * (m + 1) for _ in range(n + 1)]
    best = 0
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            s = match if a[i - 1] == b[j - 1] else mismatch
            h[i][j] = max(0, h[i - 1][j - 1] + s, h[i - 1][j] + gap, h[i][j - 1] + gap)
            best = max(best, h[i][j])
    return best


def smith_waterman_affine(a, b, match, mismatch, gap_open, gap_extend):
    """Best local score with affine gaps (Gotoh; a gap of k positions scores
    gap_open + (k - 1) * gap_extend), any signs, full matrices."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    inf = float("-inf")
    h = [[0] * (m + 1) for _ in range(n + 1)]
    e = [[inf] * (m + 1) for _ in range(n + 1)]  # ends with a target item against a gap
    f = [[inf] * (m + 1) for _ in range(n + 1)]  # ends with a query item against a gap
    best = 0
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            s = match if a[i - 1] == b[j - 1] else mismatch
            e[i][j] = max(h[i][j - 1] + gap_open, e[i][j - 1] + gap_extend)
            f[i][j] = max(h[i - 1][j] + gap_open, f[i - 1][j] + gap_extend)
            h[i][j] = max(0, h[i - 1][j - 1] + s, e[i][j], f[i][j])
            best = max(best, h[i][j])
    return best


def smith_waterman(a, b, match=2, mismatch=-1, gap_open=-1, gap_extend=None):
    """Best local score; linear gaps when gap_extend is None or equals gap_open."""
    if gap_extend is None or gap_extend == gap_open:
        return smith_waterman_linear(a, b, match, mismatch, gap_open)
    return smith_waterman_affine(a, b, match, mismatch, gap_open, gap_extend)

def local_score(a, b, p):
    """Best local score for p = (match, mismatch, gap_open, gap_extend)."""
    return smith_waterman(a, b, *p)


def global_score(a, b, p):
    """Global score for p = (match, mismatch, gap_open, gap_extend); linear
    gaps when the two gap scores are equal."""
    if p[2] == p[3]:
        return needleman_wunsch(a, b, p[0], p[1], p[2])
    return gotoh_global(a, b, *p)


def hamming(a, b):
    a, b = symbols(a), symbols(b)
    assert len(a) == len(b)
    return sum(x != y for x, y in zip(a, b))


def lcs_length(a, b):
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            if a[i - 1] == b[j - 1]:
                d[i][j] = d[i - 1][j - 1] + 1
            else:
                d[i][j] = max(d[i - 1][j], d[i][j - 1])
    return d[n][m]


def indel(a, b):
    return len(symbols(a)) + len(symbols(b)) - 2 * lcs_length(a, b)


def true_damerau(a, b):
    """Lowrance-Wagner: edits plus transpositions of the last occurrences,
    with anything between them inserted or deleted."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    inf = n + m + 1
    # d[i][j]: distance of a[:i] and b[:j]; index -1 is the infinite border.
    d = {(-1, j): inf for j in range(-1, m + 1)}
    d.update({(i, -1): inf for i in range(-1, n + 1)})
    for i in range(n + 1):
        d[i, 0] = i
    for j in range(m + 1):
        d[0, j] = j
    last_seen = {}
    for i in range(1, n + 1):
        last_match_col = 0
        for j in range(1, m + 1):
            k = last_seen.get(b[j - 1], 0)
            l_ = last_match_col
            same = a[i - 1] == b[j - 1]
            best = min(d[i - 1, j - 1] + (0 if same else 1), d[i, j - 1] + 1, d[i - 1, j] + 1)
            if k > 0 and l_ > 0:
                best = min(best, d[k - 1, l_ - 1] + (i - k - 1) + 1 + (j - l_ - 1))
            if same:
                last_match_col = j
            d[i, j] = best
        last_seen[a[i - 1]] = i
    return d[n, m]


def normalized_by_length(distance, n):
    return 1.0 if n == 0 else 1.0 - distance / n


def normalized_by_sum(distance, n, m):
    return 1.0 if n + m == 0 else 1.0 - distance / (n + m)


def jaro(a, b):
    """Query-driven matching inside the window, transpositions halved
    (rounded down), the three ratios summed in a fixed order."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    if n == 0 and m == 0:
        return 1.0
    if n == 0 or m == 0:
        return 0.0
    longest = max(n, m)
    w = longest // 2 - 1 if longest >= 2 else 0
    b_used = [False] * m
    a_used = [False] * n
    for i in range(n):
        for j in range(max(0, i - w), min(m - 1, i + w) + 1):
            if not b_used[j] and b[j] == a[i]:
                a_used[i] = b_used[j] = True
                break
    c = sum(a_used)
    if c == 0:
        return 0.0
    qa = [x for x, u in zip(a, a_used) if u]
    tb = [y for y, u in zip(b, b_used) if u]
    t = sum(x != y for x, y in zip(qa, tb))
    h = t // 2
    return ((c / n + c / m) + (c - h) / c) / 3.0


def jaro_winkler(a, b, prefix_weight=0.1, prefix_threshold=0.7, prefix_cap=4):
    j = jaro(a, b)
    if prefix_threshold > j:
        return j
    sa, sb = symbols(a), symbols(b)
    p = 0
    limit = min(prefix_cap, len(sa), len(sb))
    while p < limit and sa[p] == sb[p]:
        p += 1
    return (p * prefix_weight) * (1.0 - j) + j


def assert_top_k(result, targets, scores, k, largest):
    """What every top-k result must be, whatever the selection order: entries
    (targets[i], scores[i], i) for distinct indices; every target in target
    order when k covers them all; otherwise k entries whose scores are the k
    best as a multiset (the largest when `largest`, else the smallest)."""
    count = len(scores)
    if k >= count:
        assert result == [(targets[i], scores[i], i) for i in range(count)]
        return
    indices = [i for _, _, i in result]
    assert len(indices) == len(set(indices)) == k
    for target, score, i in result:
        assert target is targets[i] and score == scores[i]
    best = sorted(scores, reverse=largest)[:k]
    assert sorted((s for _, s, _ in result), reverse=largest) == best


def osa(a, b):
    """Optimal string alignment: Levenshtein plus adjacent transpositions,
    no substring edited twice (the restricted Damerau-Levenshtein distance)."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[n][m]


# Affine CIGAR tracebacks (banded with full-matrix fallback). Minus infinity is
# float("-inf"), which absorbs additions as the kernels' guarded sums do. Ties:
# diagonal before vertical gap ('D') before horizontal gap ('I'); extending a
# gap before opening one; a local alignment ends at its first maximal cell in
# row-major order.

NEG = float("-inf")


def affine_trace_band(n, m):
    """Half-width of the band the banded affine traceback tries, or None when
    that pass gives no answer. Written from the band rule as documented for
    that traceback, not from the kernels: with L = max(n, m), the base is 32
    when L < 512, else min(floor(L / 16), 128); the band is the base plus
    |n - m|; a band of L or more gives no banded pass."""
    longest = max(n, m)
    if longest < 512:
        base = 32
    else:
        base = min(longest // 16, 128)
    band = base + abs(n - m)
    if band >= longest:
        return None
    return band


def _runs_to_cigar(ops_back_to_front):
    ops = "".join(reversed(ops_back_to_front))
    out, i = [], 0
    while i < len(ops):
        j = i
        while j < len(ops) and ops[j] == ops[i]:
            j += 1
        out.append(f"{j - i}{ops[i]}")
        i = j
    return "".join(out)


def _in_band(band, i, j):
    return band is None or abs(i - j) <= band


def _affine_gap_cells(H, V, e, i, j, gap_open, gap_extend):
    """Sets V[i][j] and returns (E of cell (i, j), its gap bits of the trace
    byte: 4 when V extends, 8 when E extends); extending wins a tie."""
    vo, ve = H[i - 1][j] + gap_open, V[i - 1][j] + gap_extend
    V[i][j] = ve if ve >= vo else vo
    eo, ee = H[i][j - 1] + gap_open, e + gap_extend
    return (ee if ee >= eo else eo), (4 if ve >= vo else 0) | (8 if ee >= eo else 0)


def affine_local_pass(a, b, match, mismatch, gap_open, gap_extend, band=None):
    """One pass of the local affine traceback over the whole matrix
    (band=None) or a band; returns (cigar, score, qs, qe, ts, te), or None
    where the banded pass gives no answer."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    H = [[NEG] * (m + 1) for _ in range(n + 1)]
    V = [[NEG] * (m + 1) for _ in range(n + 1)]
    T = [[None] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        for j in range(m + 1):
            if (i == 0 or j == 0) and _in_band(band, i, j):
                H[i][j], T[i][j] = 0, 0
    best, bi, bj = 0, 0, 0
    for i in range(1, n + 1):
        e = NEG
        for j in range(1, m + 1):
            if not _in_band(band, i, j):
                e = NEG
                continue
            e, gap_bits = _affine_gap_cells(H, V, e, i, j, gap_open, gap_extend)
            cands = [(H[i - 1][j - 1] + _score(a[i - 1], b[j - 1], match, mismatch), 1),
                     (V[i][j], 2), (e, 3)]
            h, origin = 0, 0
            for value, o in cands:
                if value == NEG:
                    continue
                if origin == 0 or value > h:
                    h, origin = value, o
            if h <= 0:
                h, origin = 0, 0
            H[i][j] = h
            T[i][j] = origin | gap_bits
            if h > best:
                best, bi, bj = h, i, j
    if best == 0:
        return ("", 0, 0, 0, 0, 0)
    ops, i, j, state = [], bi, bj, "H"
    while True:
        if not _in_band(band, i, j):
            return None
        byte = T[i][j]
        if state == "H":
            origin = byte & 3
            if origin == 0:
                break
            if origin == 1:
                ops.append("=" if a[i - 1] == b[j - 1] else "X")
                i, j = i - 1, j - 1
            else:
                state = "D" if origin == 2 else "I"
        elif state == "D":
            ops.append("D")
            state = "D" if byte & 4 and i != 1 else "H"
            i -= 1
        else:
            ops.append("I")
            state = "I" if byte & 8 and j != 1 else "H"
            j -= 1
    return (_runs_to_cigar(ops), best, i, bi, j, bj)


def affine_global_pass(a, b, match, mismatch, gap_open, gap_extend, band=None):
    """One pass of the global affine traceback; (cigar, score, 0, n, 0, m),
    or None where the banded pass gives no answer."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    H = [[NEG] * (m + 1) for _ in range(n + 1)]
    V = [[NEG] * (m + 1) for _ in range(n + 1)]
    T = [[None] * (m + 1) for _ in range(n + 1)]
    H[0][0], T[0][0] = 0, 0
    for j in range(1, m + 1):
        if _in_band(band, 0, j):
            H[0][j], T[0][j] = gap_open + (j - 1) * gap_extend, 3 if j == 1 else 11
    for i in range(1, n + 1):
        if _in_band(band, i, 0):
            H[i][0] = V[i][0] = gap_open + (i - 1) * gap_extend
            T[i][0] = 2 if i == 1 else 6
    for i in range(1, n + 1):
        e = NEG
        for j in range(1, m + 1):
            if not _in_band(band, i, j):
                e = NEG
                continue
            e, gap_bits = _affine_gap_cells(H, V, e, i, j, gap_open, gap_extend)
            h, origin = H[i - 1][j - 1] + _score(a[i - 1], b[j - 1], match, mismatch), 1
            if h < V[i][j]:
                h, origin = V[i][j], 2
            if h < e:
                h, origin = e, 3
            H[i][j] = h
            T[i][j] = origin | gap_bits
    score = H[n][m]
    if score == NEG:
        return None
    ops, i, j, state = [], n, m, "H"
    while i or j:
        if not _in_band(band, i, j):
            return None
        if state == "H":
            if i == 0:
                state = "I"
            elif j == 0:
                state = "D"
            else:
                origin = T[i][j] & 3
                if origin == 1:
                    i, j = i - 1, j - 1
                    ops.append("=" if a[i] == b[j] else "X")
                elif origin == 0:
                    return None
                else:
                    state = "D" if origin == 2 else "I"
        elif state == "D":
            ops.append("D")
            extends = i != 1 and T[i][j] & 4
            i -= 1
            state = "D" if extends else "H"
        else:
            ops.append("I")
            extends = j != 1 and T[i][j] & 8
            j -= 1
            state = "I" if extends else "H"
    return (_runs_to_cigar(ops), score, 0, n, 0, m)


def affine_local_trace(a, b, match, mismatch, gap_open, gap_extend, expected=None):
    """The local driver: the banded pass when it reproduces the expected
    score (by default the true best), otherwise the full pass."""
    full = affine_local_pass(a, b, match, mismatch, gap_open, gap_extend)
    if expected is None:
        expected = full[1]
    if expected <= 0:
        return ("", 0, 0, 0, 0, 0)
    band = affine_trace_band(len(symbols(a)), len(symbols(b)))
    if band is not None:
        banded = affine_local_pass(a, b, match, mismatch, gap_open, gap_extend, band)
        if banded is not None and banded[1] == expected:
            return banded
    return full


def affine_global_trace(a, b, match, mismatch, gap_open, gap_extend, expected=None):
    full = affine_global_pass(a, b, match, mismatch, gap_open, gap_extend)
    if expected is None:
        expected = full[1]
    band = affine_trace_band(len(symbols(a)), len(symbols(b)))
    if band is not None:
        banded = affine_global_pass(a, b, match, mismatch, gap_open, gap_extend, band)
        if banded is not None and banded[1] == expected:
            return banded
    return full


def cigar_digest(text):
    h = 0x14650fb0739d0383
    mask = (1 << 64) - 1
    for byte in text.encode("ascii"):
        h = ((h ^ byte) * 0x100000001b3) & mask
    return ((h ^ len(text)) * 0x100000001b3) & mask


def cigar_text(operations):
    """Run-length CIGAR text of an operation string ('=', 'X', 'D', 'I')."""
    out = []
    for op in operations:
        if out and out[-1][0] == op:
            out[-1][1] += 1
        else:
            out.append([op, 1])
    return "".join(f"{n}{op}" for op, n in out)


def cigar_operations(cigar):
    """The operation string of a CIGAR text."""
    import re
    return "".join(op * int(n) for n, op in re.findall(r"(\d+)([=XDI])", cigar))


def linear_traceback_cigar(a, b, match=2, mismatch=-1, gap=-1, local=False):
    """Full-matrix linear-gap traceback: (score, query_start, query_end,
    target_start, target_end, cigar). Ties: diagonal, then up ('D', a query
    item against a gap), then left ('I'); a local alignment ends at the first
    strict maximum in row-major order and stops at a cell of value 0."""
    a, b = symbols(a), symbols(b)
    n, m = len(a), len(b)
    h = [[0] * (m + 1) for _ in range(n + 1)]
    d = [[0] * (m + 1) for _ in range(n + 1)]  # 0 stop, 1 diag, 2 up, 3 left
    if not local:
        for j in range(1, m + 1):
            h[0][j], d[0][j] = j * gap, 3
        for i in range(1, n + 1):
            h[i][0], d[i][0] = i * gap, 2
    best, end = 0, (0, 0)
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            v, o = h[i - 1][j - 1] + (match if a[i - 1] == b[j - 1] else mismatch), 1
            if h[i - 1][j] + gap > v:
                v, o = h[i - 1][j] + gap, 2
            if h[i][j - 1] + gap > v:
                v, o = h[i][j - 1] + gap, 3
            if local and v <= 0:
                v, o = 0, 0
            h[i][j], d[i][j] = v, o
            if local and v > best:
                best, end = v, (i, j)
    if not local:
        best, end = h[n][m], (n, m)
    i, j = end
    ops = []
    while (i or j) and d[i][j]:
        o = d[i][j]
        if o == 1:
            ops.append("=" if a[i - 1] == b[j - 1] else "X")
            i, j = i - 1, j - 1
        elif o == 2:
            ops.append("D")
            i -= 1
        else:
            ops.append("I")
            j -= 1
    return best, i, end[0], j, end[1], cigar_text(reversed(ops))


def affine_traceback_cigar(a, b, match=2, mismatch=-1, gap_open=-3, gap_extend=-1, local=False):
    """Full-matrix Gotoh traceback (the unbanded pass above) as (score,
    query_start, query_end, target_start, target_end, cigar)."""
    fill = affine_local_pass if local else affine_global_pass
    cigar, score, qs, qe, ts, te = fill(a, b, match, mismatch, gap_open, gap_extend)
    return score, qs, qe, ts, te, cigar


def rescore_cigar(a, b, query_start, target_start, cigar, match, mismatch, gap_open,
                  gap_extend=None):
    """(score, query items consumed, target items consumed) of a CIGAR placed
    at the given starts; a run of k gap letters scores open + (k-1) * extend."""
    import re
    if gap_extend is None:
        gap_extend = gap_open
    a, b = symbols(a), symbols(b)
    i, j, score = query_start, target_start, 0
    for count, op in re.findall(r"(\d+)([=XDI])", cigar):
        k = int(count)
        if op in "=X":
            for _ in range(k):
                equal = a[i] == b[j]
                assert equal == (op == "="), (cigar, i, j)
                score += match if equal else mismatch
                i, j = i + 1, j + 1
        else:
            score += gap_open + (k - 1) * gap_extend
            if op == "D":
                i += k
            else:
                j += k
    assert i <= len(a) and j <= len(b)
    return score, i - query_start, j - target_start



# Row-at-a-time forms of levenshtein(), osa() and lcs_length() for inputs of
# thousands of symbols, where the plain matrices take seconds. Same
# recurrences, one NumPy row per query symbol: the terms from the row above
# (and, for transpositions, the row before it) first, then the left
# neighbour's term as a running minimum (maximum for LCS), since
# d[i][j] = min(t[j], d[i][j-1] + 1) unrolls to min over k <= j of t[k] + j - k.
# tests/test_word_lane_routes.py checks them against the plain forms.

def _pair_codes(a, b):
    import numpy as np

    ids = {}
    x = np.array([ids.setdefault(s, len(ids)) for s in symbols(a)], dtype=np.int64)
    y = np.array([ids.setdefault(s, len(ids)) for s in symbols(b)], dtype=np.int64)
    return x, y


def _edit_rows(a, b, transpositions):
    import numpy as np

    x, y = _pair_codes(a, b)
    n, m = len(x), len(y)
    j = np.arange(m + 1, dtype=np.int64)
    before, above = None, j.copy()
    for i in range(1, n + 1):
        t = np.empty(m + 1, dtype=np.int64)
        t[0] = i
        t[1:] = np.minimum(above[1:] + 1, above[:-1] + (y != x[i - 1]))
        if transpositions and i > 1 and m > 1:
            swap = (y[:-1] == x[i - 1]) & (y[1:] == x[i - 2])
            t[2:] = np.where(swap, np.minimum(t[2:], before[:-2] + 1), t[2:])
        before, above = above, np.minimum.accumulate(t - j) + j
    return int(above[m])


def levenshtein_rows(a, b):
    return _edit_rows(a, b, False)


def osa_rows(a, b):
    return _edit_rows(a, b, True)


def lcs_length_rows(a, b):
    import numpy as np

    x, y = _pair_codes(a, b)
    n, m = len(x), len(y)
    above = np.zeros(m + 1, dtype=np.int64)
    for i in range(1, n + 1):
        t = np.zeros(m + 1, dtype=np.int64)
        t[1:] = np.maximum(above[1:], np.where(y == x[i - 1], above[:-1] + 1, 0))
        above = np.maximum.accumulate(t)
    return int(above[m])


def indel_rows(a, b):
    return len(symbols(a)) + len(symbols(b)) - 2 * lcs_length_rows(a, b)


def _linear_rows(a, b, match, mismatch, gap, local):
    """Yields (i, row i) of the linear recurrence with gap <= 0, rows of a
    over columns of b, with NumPy: a run of horizontal gaps into column j
    is the best of X[k] + (j - k) * gap over k <= j, a running maximum of
    X[k] - k * gap (with a local floor of 0 taken in X)."""
    import numpy as np
    n = len(b)
    col = np.arange(n + 1, dtype=np.int64)
    h = col * (0 if local else gap)
    codes = {}
    tb = np.array([codes.setdefault(x, len(codes)) for x in b], dtype=np.int64)
    yield 0, h
    for i in range(1, len(a) + 1):
        x = np.empty(n + 1, dtype=np.int64)
        x[0] = 0 if local else i * gap
        s = np.where(tb == codes.setdefault(a[i - 1], len(codes)), match, mismatch)
        x[1:] = np.maximum(h[:-1] + s, h[1:] + gap)
        if local:
            x = np.maximum(x, 0)
        h = np.maximum.accumulate(x - col * gap) + col * gap
        yield i, h


def global_linear_last_row(a, b, match, mismatch, gap):
    """H(len(a), x) for x = 0..len(b) of the global linear recurrence."""
    for _, h in _linear_rows(a, b, match, mismatch, gap, False):
        pass
    return [int(v) for v in h]


def linear_space_local_cigar(a, b, match, mismatch, gap, block_cells=4096):
    """The linear-space local CIGAR written out (gap <= 0): the best local
    cell (first strict maximum in row-major order), the first inner cell in
    row-major order of the global fill of both prefixes read backwards from
    it that reaches the best score, then the divide and conquer over that
    rectangle (split row len // 2, split column the first best sum, blocks
    of at most block_cells cells or one row traced over the full matrix)."""
    a, b = symbols(a), symbols(b)
    best, end = 0, (0, 0)
    for i, h in _linear_rows(a, b, match, mismatch, gap, True):
        j = int(h.argmax())
        if h[j] > best:
            best, end = int(h[j]), (i, j)
    if best <= 0:
        return ""
    qe, te = end
    start = None
    for r, h in _linear_rows(a[:qe][::-1], b[:te][::-1], match, mismatch, gap, False):
        hits = [c for c in range(1, te + 1) if h[c] == best] if r else []
        if hits:
            start = (r, hits[0])
            break
    r, c = start
    ops = []

    def split(qa, tb):
        if not qa:
            ops.append("I" * len(tb))
        elif not tb:
            ops.append("D" * len(qa))
        elif len(qa) >= 2 and len(qa) * len(tb) > block_cells:
            half = len(qa) // 2
            fw = global_linear_last_row(qa[:half], tb, match, mismatch, gap)
            bw = global_linear_last_row(qa[half:][::-1], tb[::-1], match, mismatch, gap)
            k = max(range(len(tb) + 1), key=lambda k: (fw[k] + bw[len(tb) - k], -k))
            split(qa[:half], tb[:k])
            split(qa[half:], tb[k:])
        else:
            ops.append(cigar_operations(linear_traceback_cigar(qa, tb, match, mismatch, gap)[5]))

    split(a[qe - r:qe], b[te - c:te])
    return cigar_text("".join(ops))
