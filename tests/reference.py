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
