"""An independent spherical-harmonic synthesis, to check kry2nc's spectral
grids against: it reads the spectral records of an unpacked Krynd file
itself and evaluates the fields, and the winds of vorticity and divergence,
at the points of a Gaussian grid with numpy and scipy, sharing no code with
kry2nc.

Conventions of the Krynd spectral fields: complex coefficients s(n, m),
wavenumber by wavenumber; the field is the sum over m >= 0 and n of
w(m) Re(s(n, m) P(n, m)(sin lat) exp(i m lon)), w(0) = 1 and w(m) = 2 else,
with the associated Legendre functions P normalised to a unit integral of
their square over sin(lat) in [-1, 1] and without the alternating sign.
"""

import struct

import numpy as np
from scipy.special import gammaln, lpmv

EARTH_RADIUS = 6371000.0


# ---------------------------------------------------------------- Krynd records

def _records(data):
    """The payloads of a Krynd file's records: each is framed by two
    big-endian 32-bit lengths."""
    pos = 0
    while pos < len(data):
        (n,) = struct.unpack_from(">I", data, pos)
        yield data[pos + 4:pos + 4 + n]
        pos += n + 8


def spectral_fields(path):
    """{(name, step): [(level, complex coefficients, truncation code)]} of
    the SPEC records, levels in file order. Only unpacked records (PACK 0
    or 1) are read."""
    fields = {}
    recs = _records(open(path, "rb").read())
    for label in recs:
        body = next(recs)
        kind, name = label[0:4].decode(), label[16:20].decode().strip()
        step, level, ilg, ilat, khem, pack = (struct.unpack_from(">i", label, 8 * w + 4)[0] for w in (1, 3, 4, 5, 6, 7))
        if kind != "SPEC":
            continue
        if abs(pack) > 1:
            raise ValueError("the reference reads unpacked spectral records only (krygen -pack 1)")
        words = np.frombuffer(body, dtype=">f8", count=2 * ilg * ilat).astype(float)
        fields.setdefault((name, step), []).append((level, words[0::2] + 1j * words[1::2], khem))
    return fields


def truncation(code):
    """(lr, lm, ktr) of a truncation code."""
    lr = code // 10000 if code > 99999 else code // 1000
    lm = code // 10 - lr * (1000 if code > 99999 else 100)
    return lr, lm, code % 10


def degrees(code):
    """(n, m) of each coefficient of the code's layout, in storage order."""
    lr, lm, ktr = truncation(code)
    nm = []
    for m in range(lm):
        top = lr if ktr == 2 else m + lr
        nm.extend((n, m) for n in range(m, top))
    return np.array(nm, dtype=int).reshape(-1, 2)


# ---------------------------------------------------------------- Legendre functions

def legendre(nmax, mu):
    """P[n, m, j] = P(n, m)(mu[j]) for 0 <= m <= n <= nmax, normalised as
    above. The sectoral terms come from their closed form in logarithms
    (no overflow at high m), the others from the three-term recurrence in n."""
    mu = np.asarray(mu, dtype=float)
    p = np.zeros((nmax + 1, nmax + 1, mu.size))
    log_c = np.log1p(-mu * mu)
    for m in range(nmax + 1):
        log_pmm = (0.5 * np.log((2 * m + 1) / 2.0) + 0.5 * gammaln(2 * m + 1) - m * np.log(2.0) - gammaln(m + 1)
                   + 0.5 * m * log_c)
        p[m, m] = np.exp(log_pmm)
        if m + 1 <= nmax:
            p[m + 1, m] = np.sqrt(2 * m + 3) * mu * p[m, m]
        for n in range(m + 2, nmax + 1):
            a = np.sqrt((4.0 * n * n - 1) / (n * n - m * m))
            b = np.sqrt(((n - 1.0) ** 2 - m * m) * (4.0 * n * n - 1) / ((n * n - m * m) * (4.0 * (n - 1) ** 2 - 1)))
            p[n, m] = a * mu * p[n - 1, m] - b * p[n - 2, m]
    return p


def legendre_by_scipy(n, m, mu):
    """P(n, m) from scipy's unnormalised lpmv (finite for m up to about 80),
    to check legendre() by."""
    norm = np.sqrt((2 * n + 1) / 2.0 * np.exp(gammaln(n - m + 1) - gammaln(n + m + 1)))
    return (-1) ** m * norm * lpmv(m, n, mu)


def legendre_dlat(p, mu):
    """dP(n, m)/d(lat) from the functions of one degree lower:
    cos(lat) dP/dlat = sqrt((2n+1)(n^2-m^2)/(2n-1)) P(n-1, m) - n mu P(n, m)."""
    nmax = p.shape[0] - 1
    d = np.zeros_like(p)
    cos = np.sqrt(1.0 - mu * mu)
    for n in range(nmax + 1):
        for m in range(n + 1):
            lower = p[n - 1, m] if n > m else 0.0
            d[n, m] = (np.sqrt((2 * n + 1.0) * (n * n - m * m) / (2 * n - 1.0)) * lower - n * mu * p[n, m]) / cos
    return d


# ---------------------------------------------------------------- synthesis

def gaussian_rows(nrows):
    """sin(lat) of the rows, south to north: the Gaussian rows of nrows, or
    for an odd count the outer rows of the next even grid and the equator."""
    even = nrows + nrows % 2
    mu = np.polynomial.legendre.leggauss(even)[0]  # ascending
    if nrows % 2:
        half = nrows // 2
        mu = np.concatenate([mu[:half], [0.0], mu[even - half:]])
    return mu


def _to_grid(fm, nlon):
    """Grid values at nlon + 1 longitudes (the first repeated) from the
    Fourier coefficients fm[m, j] of each row."""
    m = np.arange(fm.shape[0])
    lon = 2 * np.pi * np.arange(nlon + 1) / nlon
    w = np.where(m == 0, 1.0, 2.0)
    e = np.exp(1j * np.outer(m, lon))
    return np.real(np.einsum("mj,m,mi->ji", fm, w, e))


def synthesis(coef, code, mu, nlon, p=None):
    """The field of coefficients `coef` (layout of `code`) on the rows `mu`
    and nlon longitudes: array [row, lon] of nlon + 1 columns."""
    nm = degrees(code)
    if p is None:
        p = legendre(int(nm[:, 0].max()), mu)
    fm = np.zeros((int(nm[:, 1].max()) + 1, mu.size), dtype=complex)
    for (n, m), s in zip(nm, coef):
        fm[m] += s * p[n, m]
    return _to_grid(fm, nlon)


def winds(vort, div, code, mu, nlon, p=None, dp=None):
    """u and v (m/s) from the coefficients of vorticity and divergence, as
    arrays [row, lon]: with the stream function psi = -a^2 vort/(n(n+1)) and
    the velocity potential chi = -a^2 div/(n(n+1)),
    u = -(1/a) dpsi/dlat + 1/(a cos lat) dchi/dlon and
    v = 1/(a cos lat) dpsi/dlon + (1/a) dchi/dlat."""
    nm = degrees(code)
    if p is None:
        p = legendre(int(nm[:, 0].max()), mu)
    if dp is None:
        dp = legendre_dlat(p, mu)
    cos = np.sqrt(1.0 - mu * mu)
    mmax = int(nm[:, 1].max())
    fu = np.zeros((mmax + 1, mu.size), dtype=complex)
    fv = np.zeros_like(fu)
    for (n, m), z, d in zip(nm, vort, div):
        if n == 0:
            continue
        k = EARTH_RADIUS / (n * (n + 1.0))
        fu[m] += k * (z * dp[n, m] - 1j * m * d * p[n, m] / cos)
        fv[m] += k * (-1j * m * z * p[n, m] / cos - d * dp[n, m])
    return _to_grid(fu, nlon), _to_grid(fv, nlon)
