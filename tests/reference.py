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
