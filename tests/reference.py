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
