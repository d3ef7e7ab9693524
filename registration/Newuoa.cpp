// NEWUOA: M.J.D. Powell, "The NEWUOA software for unconstrained optimization
// without derivatives" (2004). Quadratic models interpolate the objective at
// npt points; each iteration takes a trust-region step or a step that keeps
// the interpolation system well conditioned. Matrices are column-major with
// 1-based indices, as in the description of the method.
#include "registration/Newuoa.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Both macros turn 1-based indices into offsets from 0. With a leading dimension ld of 5, M1(a, 5,
// 2, 3) reads a[1 + 2 * 5], that is a[11]; ld must be the row count the matrix was laid out with.
#define V1(a, i) (a)[(i)-1]
#define M1(a, ld, i, j) (a)[((i)-1) + ((j)-1) * (ld)]

// Step from xopt that approximately minimises the model within radius
// delta: truncated conjugate gradients, then searches on the boundary.
void trustRegionStep(int n, int npt, const double *xopt, const double *xpt, const double *gq,
                     const double *hq, const double *pq, double delta, double *step, double *d,
                     double *g, double *hd, double *hs, double &crvmin)
{
#define XPT(k, i) M1(xpt, npt, k, i)
    const double twopi = 8.0 * std::atan(1.0);
    const double delsq = delta * delta;
    int iterc = 0;
    // iterc counts steps and, with itersw, selects where the shared product code at L170 returns:
    // 0 goes to L20, up to itersw to L50 (conjugate gradients), beyond it to L120 (boundary
    // search). itersw starts at itermax, so the first phase runs until the step reaches the
    // boundary.
    const int itermax = n;
    int itersw = itermax;
    double qred = 0, dd = 0, ds = 0, ss = 0, gg = 0, ggbeg = 0, bstep = 0, dhd = 0, alpha = 0;
    double qadd = 0, ggsav = 0, sg = 0, shs = 0, sgk = 0, dg = 0, dhs = 0, cf = 0, qbeg = 0;
    double qsav = 0, qmin = 0, tempa = 0, tempb = 0, angle = 0, cth = 0, sth = 0, reduc = 0;
    int isave = 0;
    // The first product is taken with d = xopt. Since gq is the model gradient at the origin of
    // the displacements, L20 can then form the gradient at xopt as gq + hd.
    for (int i = 1; i <= n; ++i)
        V1(d, i) = V1(xopt, i);
    goto L170;

L20:
    qred = 0;
    dd = 0;
    for (int i = 1; i <= n; ++i) {
        V1(step, i) = 0;
        V1(hs, i) = 0;
        V1(g, i) = V1(gq, i) + V1(hd, i);
        V1(d, i) = -V1(g, i);
        dd += V1(d, i) * V1(d, i);
    }
    // With a zero gradient the function returns here with a zero step and crvmin 0.
    crvmin = 0;
    if (dd == 0)
        return;
    ds = 0;
    ss = 0;
    gg = dd;
    ggbeg = gg;

L40 : {
    ++iterc;
    const double temp = delsq - ss;
    // Positive root b of |step + b d| = delta, with the square root in the denominator to avoid
    // cancellation. On the first pass ds = ss = 0; with dd = 4 and delta = 1 it gives 1 / sqrt(4)
    // = 0.5, and a d of length 2 then just reaches the boundary.
    bstep = temp / (ds + std::sqrt(ds * ds + dd * temp));
    goto L170;
}

L50:
    dhd = 0;
    for (int j = 1; j <= n; ++j)
        dhd += V1(d, j) * V1(hd, j);
    // Goes to the boundary unless the curvature along d is positive and the line minimum gg / dhd
    // comes sooner. crvmin keeps the least curvature dhd / dd met so far; the caller uses it to
    // judge whether rho can shrink.
    alpha = bstep;
    if (dhd > 0) {
        const double temp = dhd / dd;
        if (iterc == 1)
            crvmin = temp;
        crvmin = std::min(crvmin, temp);
        alpha = std::min(alpha, gg / dhd);
    }
    // Model reduction for this move. With gg = 4, dhd = 2 and alpha = 2 it is 2 * (4 - 0.5 * 2 *
    // 2) = 4.
    qadd = alpha * (gg - 0.5 * alpha * dhd);
    qred += qadd;
    ggsav = gg;
    gg = 0;
    // hs is kept equal to the second derivative matrix times step, so g + hs is the gradient at
    // the new point without another matrix product.
    for (int i = 1; i <= n; ++i) {
        V1(step, i) += alpha * V1(d, i);
        V1(hs, i) += alpha * V1(hd, i);
        const double t = V1(g, i) + V1(hs, i);
        gg += t * t;
    }
    // An interior step ends the search when it adds at most 1% to the total reduction, when the
    // squared gradient has dropped to 1e-4 of its first value, or after n steps.
    if (alpha < bstep) {
        if (qadd <= 0.01 * qred)
            return;
        if (gg <= 1.0e-4 * ggbeg)
            return;
        if (iterc == itermax)
            return;
        // The ratio of new to old squared gradient makes the next direction conjugate to the
        // previous one. The sums dd, ds and ss are rebuilt because L40 needs them for the distance
        // to the boundary.
        const double temp = gg / ggsav;
        dd = 0;
        ds = 0;
        ss = 0;
        for (int i = 1; i <= n; ++i) {
            V1(d, i) = temp * V1(d, i) - V1(g, i) - V1(hs, i);
            dd += V1(d, i) * V1(d, i);
            ds += V1(d, i) * V1(step, i);
            ss += V1(step, i) * V1(step, i);
        }
        // L40 relies on a direction that does not point back towards xopt, so a ds that is not
        // positive ends the search.
        if (ds <= 0)
            return;
        if (ss < delsq)
            goto L40;
    }
    // The step now lies on the boundary, so no interior curvature estimate is reported. Setting
    // itersw to iterc sends the products that follow to L120, because L90 increments iterc first.
    crvmin = 0;
    itersw = iterc;

L90 : {
    // On the boundary the step is optimal when the gradient points straight against it, so a
    // cosine of -0.99 or less counts as converged, as does a small gradient.
    if (gg <= 1.0e-4 * ggbeg)
        return;
    sg = 0;
    shs = 0;
    for (int i = 1; i <= n; ++i) {
        sg += V1(step, i) * V1(g, i);
        shs += V1(step, i) * V1(hs, i);
    }
    sgk = sg + shs;
    const double angtest = sgk / std::sqrt(gg * delsq);
    if (angtest <= -0.99)
        return;
    ++iterc;
    // Builds d in the plane of step and gradient, orthogonal to step and of length delta. For step
    // (1, 0), gradient (1, 1) and delta 1: sgk = 1, temp = 1, so d = (1, 1) - (1, 0) = (0, 1). The
    // cosine test above excludes one of the parallel cases in which temp vanishes.
    const double temp = std::sqrt(delsq * gg - sgk * sgk);
    tempa = delsq / temp;
    tempb = sgk / temp;
    for (int i = 1; i <= n; ++i)
        V1(d, i) = tempa * (V1(g, i) + V1(hs, i)) - tempb * V1(step, i);
    goto L170;
}

L120 : {
    dg = 0;
    dhd = 0;
    dhs = 0;
    for (int i = 1; i <= n; ++i) {
        dg += V1(d, i) * V1(g, i);
        dhd += V1(hd, i) * V1(d, i);
        dhs += V1(hd, i) * V1(step, i);
    }
    // Along the circle cos * step + sin * d the quadratic terms collapse because cos^2 + sin^2 =
    // 1. The constant 0.5 * dhd is left out, so the values of qnew are meaningful only as
    // differences from qbeg.
    cf = 0.5 * (shs - dhd);
    qbeg = sg + cf;
    qsav = qbeg;
    qmin = qbeg;
    isave = 0;
    // Samples the circle at multiples of 1/50 turn; angle 0 is qbeg. isave is the best sample, and
    // tempa and tempb become the values of its two neighbours.
    const int iu = 49;
    const double temp = twopi / (iu + 1);
    double qnew = qbeg;
    for (int i = 1; i <= iu; ++i) {
        angle = i * temp;
        cth = std::cos(angle);
        sth = std::sin(angle);
        qnew = (sg + cf * cth) * cth + (dg + dhs * cth) * sth;
        if (qnew < qmin) {
            qmin = qnew;
            isave = i;
            tempa = qsav;
        } else if (i == isave + 1) {
            tempb = qnew;
        }
        qsav = qnew;
    }
    // The samples lie on a circle, so the neighbour before angle 0 is the last sample and the
    // neighbour after the last sample is angle 0.
    if (isave == 0)
        tempa = qnew;
    if (isave == iu)
        tempb = qbeg;
    angle = 0;
    if (tempa != tempb) {
        tempa -= qmin;
        tempb -= qmin;
        // Vertex of the parabola through the best sample and its neighbours, in units of the
        // spacing. Neighbours 3 and 1 above the minimum give 0.5 * (3 - 1) / (3 + 1) = 0.25, a
        // shift towards the lower side.
        angle = 0.5 * (tempa - tempb) / (tempa + tempb);
    }
    angle = temp * (isave + angle);
    cth = std::cos(angle);
    sth = std::sin(angle);
    reduc = qbeg - (sg + cf * cth) * cth - (dg + dhs * cth) * sth;
    gg = 0;
    for (int i = 1; i <= n; ++i) {
        // step and hs are rotated by the same angle, which keeps the length delta and keeps hs
        // matched to step.
        V1(step, i) = cth * V1(step, i) + sth * V1(d, i);
        V1(hs, i) = cth * V1(hs, i) + sth * V1(hd, i);
        const double t = V1(g, i) + V1(hs, i);
        gg += t * t;
    }
    qred += reduc;
    const double ratio = reduc / qred;
    // Another plane is searched only while the last rotation gave more than 1% of the total
    // reduction and fewer than n steps have been used.
    if (iterc < itermax && ratio > 0.01)
        goto L90;
    return;
}

L170 : { // hd = (second derivative matrix of the model) d
    for (int i = 1; i <= n; ++i)
        V1(hd, i) = 0;
    // The second derivative matrix is held in two parts: an implicit sum of pq(k) times the outer
    // product of point k with itself, and the explicit packed hq. Both are applied to d directly,
    // so no full matrix is formed.
    for (int k = 1; k <= npt; ++k) {
        double temp = 0;
        for (int j = 1; j <= n; ++j)
            temp += XPT(k, j) * V1(d, j);
        temp *= V1(pq, k);
        for (int i = 1; i <= n; ++i)
            V1(hd, i) += temp * XPT(k, i);
    }
    // hq stores the upper triangle column by column: element (i, j) with i <= j is at j (j - 1) /
    // 2 + i, so (2, 3) is entry 5. Off-diagonal entries are applied twice, once for each half of
    // the symmetric matrix.
    int ih = 0;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= j; ++i) {
            ++ih;
            if (i < j)
                V1(hd, j) += V1(hq, ih) * V1(d, i);
            V1(hd, i) += V1(hq, ih) * V1(d, j);
        }
    if (iterc == 0)
        goto L20;
    if (iterc <= itersw)
        goto L50;
    goto L120;
}
#undef XPT
}

// Step of length delta from xopt that makes the knew-th Lagrange function
// large in modulus.
void lagrangeStep(int n, int npt, const double *xopt, const double *xpt, const double *bmat,
                  const double *zmat, int idz, int ndim, int knew, double delta, double *d,
                  double &alpha, double *hcol, double *gc, double *gd, double *s, double *w)
{
#define XPT(k, i) M1(xpt, npt, k, i)
#define BMAT(k, i) M1(bmat, ndim, k, i)
#define ZMAT(k, i) M1(zmat, npt, k, i)
    const double twopi = 8.0 * std::atan(1.0);
    const double delsq = delta * delta;
    const int nptm = npt - n - 1;
    int iterc = 0;
    // hcol receives column knew of the product zmat * S * zmat', where S is diagonal with -1 for
    // the first idz - 1 columns and +1 for the others. These are the coefficients of the second
    // derivatives of the Lagrange function; alpha is the diagonal entry.
    for (int k = 1; k <= npt; ++k)
        V1(hcol, k) = 0;
    for (int j = 1; j <= nptm; ++j) {
        double temp = ZMAT(knew, j);
        if (j < idz)
            temp = -temp;
        for (int k = 1; k <= npt; ++k)
            V1(hcol, k) += temp * ZMAT(k, j);
    }
    alpha = V1(hcol, knew);
    double dd = 0;
    // The search starts along the line from xopt to the point being replaced. That point must
    // differ from xopt, since the scaling below divides by its distance; the caller picks one
    // further away than 2 delta.
    for (int i = 1; i <= n; ++i) {
        V1(d, i) = XPT(knew, i) - V1(xopt, i);
        V1(gc, i) = BMAT(knew, i);
        V1(gd, i) = 0;
        dd += V1(d, i) * V1(d, i);
    }
    // Completes gc as the gradient of the Lagrange function at xopt and gd as its second
    // derivative matrix times d.
    for (int k = 1; k <= npt; ++k) {
        double temp = 0, sum = 0;
        for (int j = 1; j <= n; ++j) {
            temp += XPT(k, j) * V1(xopt, j);
            sum += XPT(k, j) * V1(d, j);
        }
        temp *= V1(hcol, k);
        sum *= V1(hcol, k);
        for (int i = 1; i <= n; ++i) {
            V1(gc, i) += temp * XPT(k, i);
            V1(gd, i) += sum * XPT(k, i);
        }
    }
    double gg = 0, sp = 0, dhd = 0;
    for (int i = 1; i <= n; ++i) {
        gg += V1(gc, i) * V1(gc, i);
        sp += V1(d, i) * V1(gc, i);
        dhd += V1(d, i) * V1(gd, i);
    }
    double scale = delta / std::sqrt(dd);
    // Reversing d flips the linear term but not the quadratic one, so the sign is chosen to make
    // them add up. With scale 1, sp = 2 and dhd = -4 the value is 2 - 2 = 0; reversed it is -2 - 2
    // = -4, larger in modulus.
    if (sp * dhd < 0)
        scale = -scale;
    double temp = 0;
    // s is normally the gradient at xopt. When that is almost parallel to d, or too small to
    // matter, gd is added so that d and s still have a chance to span a plane.
    if (sp * sp > 0.99 * dd * gg)
        temp = 1;
    const double tau0 = scale * (std::fabs(sp) + 0.5 * scale * std::fabs(dhd));
    if (gg * delsq < 0.01 * tau0 * tau0)
        temp = 1;
    for (int i = 1; i <= n; ++i) {
        V1(d, i) = scale * V1(d, i);
        V1(gd, i) = scale * V1(gd, i);
        V1(s, i) = V1(gc, i) + temp * V1(gd, i);
    }
    for (;;) {
        ++iterc;
        dd = 0;
        sp = 0;
        double ss = 0;
        for (int i = 1; i <= n; ++i) {
            dd += V1(d, i) * V1(d, i);
            sp += V1(d, i) * V1(s, i);
            ss += V1(s, i) * V1(s, i);
        }
        temp = dd * ss - sp * sp;
        // By the Cauchy-Schwarz inequality temp is close to zero when d and s are nearly parallel.
        // There is then no plane to search, and the current d is kept.
        if (temp <= 1.0e-8 * dd * ss)
            return;
        const double denom = std::sqrt(temp);
        // Makes s orthogonal to d and equally long, so that rotating in their plane keeps the step
        // at length delta. w then receives the second derivative matrix times s.
        for (int i = 1; i <= n; ++i) {
            V1(s, i) = (dd * V1(s, i) - sp * V1(d, i)) / denom;
            V1(w, i) = 0;
        }
        for (int k = 1; k <= npt; ++k) {
            double sum = 0;
            for (int j = 1; j <= n; ++j)
                sum += XPT(k, j) * V1(s, j);
            sum *= V1(hcol, k);
            for (int i = 1; i <= n; ++i)
                V1(w, i) += sum * XPT(k, i);
        }
        double cf1 = 0, cf2 = 0, cf3 = 0, cf4 = 0, cf5 = 0;
        for (int i = 1; i <= n; ++i) {
            cf1 += V1(s, i) * V1(w, i);
            cf2 += V1(d, i) * V1(gc, i);
            cf3 += V1(s, i) * V1(gc, i);
            cf4 += V1(d, i) * V1(gd, i);
            cf5 += V1(s, i) * V1(gd, i);
        }
        // Coefficients of the Lagrange function along the circle. Unlike the trust-region search,
        // the constant cf1 stays in, because here the modulus of the value itself is compared and
        // not a difference.
        cf1 = 0.5 * cf1;
        cf4 = 0.5 * cf4 - cf1;
        const double taubeg = cf1 + cf2 + cf4;
        double taumax = taubeg, tauold = taubeg, tau = taubeg, tempa = 0, tempb = 0;
        int isave = 0;
        const int iu = 49;
        const double step = twopi / (iu + 1);
        for (int i = 1; i <= iu; ++i) {
            const double angle = i * step;
            const double cth = std::cos(angle), sth = std::sin(angle);
            tau = cf1 + (cf2 + cf4 * cth) * cth + (cf3 + cf5 * cth) * sth;
            if (std::fabs(tau) > std::fabs(taumax)) {
                taumax = tau;
                isave = i;
                tempa = tauold;
            } else if (i == isave + 1) {
                tempb = tau;
            }
            tauold = tau;
        }
        // Same circular neighbours and parabola as in trustRegionStep, applied to the sample of
        // largest modulus.
        if (isave == 0)
            tempa = tau;
        if (isave == iu)
            tempb = taubeg;
        double frac = 0;
        if (tempa != tempb) {
            tempa -= taumax;
            tempb -= taumax;
            frac = 0.5 * (tempa - tempb) / (tempa + tempb);
        }
        const double angle = step * (isave + frac);
        const double cth = std::cos(angle), sth = std::sin(angle);
        tau = cf1 + (cf2 + cf4 * cth) * cth + (cf3 + cf5 * cth) * sth;
        // gd is rotated together with d and so stays its matrix product; s becomes the gradient at
        // the new step, ready for the next plane.
        for (int i = 1; i <= n; ++i) {
            V1(d, i) = cth * V1(d, i) + sth * V1(s, i);
            V1(gd, i) = cth * V1(gd, i) + sth * V1(w, i);
            V1(s, i) = V1(gc, i) + V1(gd, i);
        }
        // Stops when the modulus grew by no more than 10%, or after n planes.
        if (std::fabs(tau) <= 1.1 * std::fabs(taubeg))
            return;
        if (iterc >= n)
            return;
    }
#undef XPT
#undef BMAT
#undef ZMAT
}

// Alternative step that maximises the denominator of the updating formula
// in modulus, when the Lagrange step would lose too much to cancellation.
void denominatorStep(int n, int npt, const double *xopt, const double *xpt, const double *bmat,
                     const double *zmat, int idz, int ndim, int kopt, int knew, double *d,
                     double *w, double *vlag, double &beta, double *s, double *wvec,
                     double *prod)
{
#define XPT(k, i) M1(xpt, npt, k, i)
#define BMAT(k, i) M1(bmat, ndim, k, i)
#define ZMAT(k, i) M1(zmat, npt, k, i)
#define WVEC(k, i) M1(wvec, ndim, k, i)
#define PROD(k, i) M1(prod, ndim, k, i)
    const double twopi = 8.0 * std::atan(1.0);
    const int nptm = npt - n - 1;
    double den[10], denex[10], par[10];
    // Entries n + 1 to n + npt of w hold column knew of the signed product of zmat with its
    // transpose for the whole function. The first n entries are used later for xopt + d, so the
    // two ranges must stay apart.
    for (int k = 1; k <= npt; ++k)
        V1(w, n + k) = 0;
    for (int j = 1; j <= nptm; ++j) {
        double temp = ZMAT(knew, j);
        if (j < idz)
            temp = -temp;
        for (int k = 1; k <= npt; ++k)
            V1(w, n + k) += temp * ZMAT(k, j);
    }
    const double alpha = V1(w, n + knew);
    double dd = 0, ds = 0, ss = 0, xoptsq = 0;
    for (int i = 1; i <= n; ++i) {
        dd += V1(d, i) * V1(d, i);
        V1(s, i) = XPT(knew, i) - V1(xopt, i);
        ds += V1(d, i) * V1(s, i);
        ss += V1(s, i) * V1(s, i);
        xoptsq += V1(xopt, i) * V1(xopt, i);
    }
    // When d is almost parallel to the line from xopt to point knew, the two span no usable plane.
    // The point whose direction is least parallel to d replaces it; kopt is skipped because its
    // difference from xopt is zero and would be a divisor.
    if (ds * ds > 0.99 * dd * ss) {
        int ksav = knew;
        double dtest = ds * ds / ss;
        for (int k = 1; k <= npt; ++k) {
            if (k == kopt)
                continue;
            double dstemp = 0, sstemp = 0;
            for (int i = 1; i <= n; ++i) {
                const double diff = XPT(k, i) - V1(xopt, i);
                dstemp += V1(d, i) * diff;
                sstemp += diff * diff;
            }
            if (dstemp * dstemp / sstemp < dtest) {
                ksav = k;
                dtest = dstemp * dstemp / sstemp;
                ds = dstemp;
                ss = sstemp;
            }
        }
        for (int i = 1; i <= n; ++i)
            V1(s, i) = XPT(ksav, i) - V1(xopt, i);
    }
    double ssden = dd * ss - ds * ds;
    int iterc = 0;
    double densav = 0;
    for (;;) {
        ++iterc;
        // ssden is the squared area spanned by d and s and must be positive here. The scaling
        // makes s orthogonal to d with the same length.
        double temp = 1.0 / std::sqrt(ssden);
        double xoptd = 0, xopts = 0;
        for (int i = 1; i <= n; ++i) {
            V1(s, i) = temp * (dd * V1(s, i) - ds * V1(d, i));
            xoptd += V1(xopt, i) * V1(d, i);
            xopts += V1(xopt, i) * V1(s, i);
        }
        double tempa = 0.5 * xoptd * xoptd;
        double tempb = 0.5 * xopts * xopts;
        double tempc;
        // den holds beta as a trigonometric series in the rotation angle: entry 1 is the constant,
        // followed by cosine and sine pairs for 1 to 4 times the angle. denex below holds the
        // series of the denominator alpha * beta + tau^2 in the same order.
        den[1] = dd * (xoptsq + 0.5 * dd) + tempa + tempb;
        den[2] = 2.0 * xoptd * dd;
        den[3] = 2.0 * xopts * dd;
        den[4] = tempa - tempb;
        den[5] = xoptd * xopts;
        for (int i = 6; i <= 9; ++i)
            den[i] = 0;
        for (int k = 1; k <= npt; ++k) {
            tempa = tempb = tempc = 0;
            for (int i = 1; i <= n; ++i) {
                tempa += XPT(k, i) * V1(d, i);
                tempb += XPT(k, i) * V1(s, i);
                tempc += XPT(k, i) * V1(xopt, i);
            }
            // Series for 0.5 * (x.d)^2 + (x.d)(x.xopt) at each point x, with d replaced by cos * d
            // + sin * s. The square yields the constant and the double-angle terms, the product
            // with xopt the single-angle terms.
            WVEC(k, 1) = 0.25 * (tempa * tempa + tempb * tempb);
            WVEC(k, 2) = tempa * tempc;
            WVEC(k, 3) = tempb * tempc;
            WVEC(k, 4) = 0.25 * (tempa * tempa - tempb * tempb);
            WVEC(k, 5) = 0.5 * tempa * tempb;
        }
        for (int i = 1; i <= n; ++i) {
            const int ip = i + npt;
            WVEC(ip, 1) = 0;
            WVEC(ip, 2) = V1(d, i);
            WVEC(ip, 3) = V1(s, i);
            WVEC(ip, 4) = 0;
            WVEC(ip, 5) = 0;
        }
        for (int jc = 1; jc <= 5; ++jc) {
            // Columns 1, 4 and 5 of wvec are zero in their last n rows, so the shorter length npt
            // is enough for them.
            const int nw = (jc == 2 || jc == 3) ? ndim : npt;
            for (int k = 1; k <= npt; ++k)
                PROD(k, jc) = 0;
            // Each column of prod is the inverse interpolation matrix, held as zmat and bmat,
            // times the matching column of wvec. The first npt rows use zmat and bmat, the last n
            // rows use bmat alone.
            for (int j = 1; j <= nptm; ++j) {
                double sum = 0;
                for (int k = 1; k <= npt; ++k)
                    sum += ZMAT(k, j) * WVEC(k, jc);
                if (j < idz)
                    sum = -sum;
                for (int k = 1; k <= npt; ++k)
                    PROD(k, jc) += sum * ZMAT(k, j);
            }
            if (nw == ndim) {
                for (int k = 1; k <= npt; ++k) {
                    double sum = 0;
                    for (int j = 1; j <= n; ++j)
                        sum += BMAT(k, j) * WVEC(npt + j, jc);
                    PROD(k, jc) += sum;
                }
            }
            for (int j = 1; j <= n; ++j) {
                double sum = 0;
                for (int i = 1; i <= nw; ++i)
                    sum += BMAT(i, j) * WVEC(i, jc);
                PROD(npt + j, jc) = sum;
            }
        }
        // Subtracts the product of the wvec and prod series from den. Products of cosines and
        // sines are rewritten as sums: cos(a) cos(2a) = 0.5 cos(a) + 0.5 cos(3a), which is why
        // tempb enters both den[2] and den[6] with a factor of one half.
        for (int k = 1; k <= ndim; ++k) {
            double sum = 0;
            for (int i = 1; i <= 5; ++i) {
                par[i] = 0.5 * PROD(k, i) * WVEC(k, i);
                sum += par[i];
            }
            den[1] = den[1] - par[1] - sum;
            tempa = PROD(k, 1) * WVEC(k, 2) + PROD(k, 2) * WVEC(k, 1);
            tempb = PROD(k, 2) * WVEC(k, 4) + PROD(k, 4) * WVEC(k, 2);
            tempc = PROD(k, 3) * WVEC(k, 5) + PROD(k, 5) * WVEC(k, 3);
            den[2] = den[2] - tempa - 0.5 * (tempb + tempc);
            den[6] = den[6] - 0.5 * (tempb - tempc);
            tempa = PROD(k, 1) * WVEC(k, 3) + PROD(k, 3) * WVEC(k, 1);
            tempb = PROD(k, 2) * WVEC(k, 5) + PROD(k, 5) * WVEC(k, 2);
            tempc = PROD(k, 3) * WVEC(k, 4) + PROD(k, 4) * WVEC(k, 3);
            den[3] = den[3] - tempa - 0.5 * (tempb - tempc);
            den[7] = den[7] - 0.5 * (tempb + tempc);
            tempa = PROD(k, 1) * WVEC(k, 4) + PROD(k, 4) * WVEC(k, 1);
            den[4] = den[4] - tempa - par[2] + par[3];
            tempa = PROD(k, 1) * WVEC(k, 5) + PROD(k, 5) * WVEC(k, 1);
            tempb = PROD(k, 2) * WVEC(k, 3) + PROD(k, 3) * WVEC(k, 2);
            den[5] = den[5] - tempa - 0.5 * tempb;
            den[8] = den[8] - par[4] + par[5];
            tempa = PROD(k, 4) * WVEC(k, 5) + PROD(k, 5) * WVEC(k, 4);
            den[9] = den[9] - 0.5 * tempa;
        }
        double sum = 0;
        for (int i = 1; i <= 5; ++i) {
            par[i] = 0.5 * PROD(knew, i) * PROD(knew, i);
            sum += par[i];
        }
        // Adds the square of the series of tau, which is row knew of prod, to alpha times the
        // series of beta.
        denex[1] = alpha * den[1] + par[1] + sum;
        tempa = 2.0 * PROD(knew, 1) * PROD(knew, 2);
        tempb = PROD(knew, 2) * PROD(knew, 4);
        tempc = PROD(knew, 3) * PROD(knew, 5);
        denex[2] = alpha * den[2] + tempa + tempb + tempc;
        denex[6] = alpha * den[6] + tempb - tempc;
        tempa = 2.0 * PROD(knew, 1) * PROD(knew, 3);
        tempb = PROD(knew, 2) * PROD(knew, 5);
        tempc = PROD(knew, 3) * PROD(knew, 4);
        denex[3] = alpha * den[3] + tempa + tempb - tempc;
        denex[7] = alpha * den[7] + tempb + tempc;
        tempa = 2.0 * PROD(knew, 1) * PROD(knew, 4);
        denex[4] = alpha * den[4] + tempa + par[2] - par[3];
        tempa = 2.0 * PROD(knew, 1) * PROD(knew, 5);
        denex[5] = alpha * den[5] + tempa + PROD(knew, 2) * PROD(knew, 3);
        denex[8] = alpha * den[8] + par[4] - par[5];
        denex[9] = alpha * den[9] + PROD(knew, 4) * PROD(knew, 5);

        // At angle 0 the cosines are 1 and the sines 0, so only entry 1 and the even entries
        // contribute.
        sum = denex[1] + denex[2] + denex[4] + denex[6] + denex[8];
        const double denold = sum;
        double denmax = sum;
        int isave = 0;
        const int iu = 49;
        temp = twopi / (iu + 1);
        par[1] = 1.0;
        for (int i = 1; i <= iu; ++i) {
            const double angle = i * temp;
            par[2] = std::cos(angle);
            par[3] = std::sin(angle);
            // Angle addition fills the multiples from the single angle: par[4] = cos * cos - sin *
            // sin is the double-angle cosine and par[5] its sine, and so on up to four times the
            // angle.
            for (int j = 4; j <= 8; j += 2) {
                par[j] = par[2] * par[j - 2] - par[3] * par[j - 1];
                par[j + 1] = par[2] * par[j - 1] + par[3] * par[j - 2];
            }
            const double sumold = sum;
            sum = 0;
            for (int j = 1; j <= 9; ++j)
                sum += denex[j] * par[j];
            if (std::fabs(sum) > std::fabs(denmax)) {
                denmax = sum;
                isave = i;
                tempa = sumold;
            } else if (i == isave + 1) {
                tempb = sum;
            }
        }
        if (isave == 0)
            tempa = sum;
        if (isave == iu)
            tempb = denold;
        double step = 0;
        if (tempa != tempb) {
            tempa -= denmax;
            tempb -= denmax;
            step = 0.5 * (tempa - tempb) / (tempa + tempb);
        }
        const double angle = temp * (isave + step);
        par[2] = std::cos(angle);
        par[3] = std::sin(angle);
        for (int j = 4; j <= 8; j += 2) {
            par[j] = par[2] * par[j - 2] - par[3] * par[j - 1];
            par[j + 1] = par[2] * par[j - 1] + par[3] * par[j - 2];
        }
        // beta and vlag are evaluated from the series at the chosen angle, so the caller need not
        // recompute them for the new d.
        beta = 0;
        denmax = 0;
        for (int j = 1; j <= 9; ++j) {
            beta += den[j] * par[j];
            denmax += denex[j] * par[j];
        }
        for (int k = 1; k <= ndim; ++k) {
            V1(vlag, k) = 0;
            for (int j = 1; j <= 5; ++j)
                V1(vlag, k) += PROD(k, j) * par[j];
        }
        const double tau = V1(vlag, knew);
        dd = 0;
        tempa = 0;
        tempb = 0;
        for (int i = 1; i <= n; ++i) {
            V1(d, i) = par[2] * V1(d, i) + par[3] * V1(s, i);
            V1(w, i) = V1(xopt, i) + V1(d, i);
            dd += V1(d, i) * V1(d, i);
            tempa += V1(d, i) * V1(w, i);
            tempb += V1(w, i) * V1(w, i);
        }
        if (iterc >= n)
            break;
        // A further plane is searched only if the denominator grew by more than 10% over the best
        // earlier value. On the first pass densav is 0, so any non-zero denominator continues.
        if (iterc > 1)
            densav = std::max(densav, denold);
        if (std::fabs(denmax) <= 1.1 * std::fabs(densav))
            break;
        densav = denmax;
        // The next s is half the gradient of the denominator with respect to d: alpha times the
        // contribution of beta plus tau times that of tau. tempa and tempb are the products of
        // xopt + d with d and with itself.
        for (int i = 1; i <= n; ++i) {
            temp = tempa * V1(xopt, i) + tempb * V1(d, i) - V1(vlag, npt + i);
            V1(s, i) = tau * BMAT(knew, i) + alpha * temp;
        }
        for (int k = 1; k <= npt; ++k) {
            double sk = 0;
            for (int j = 1; j <= n; ++j)
                sk += XPT(k, j) * V1(w, j);
            temp = (tau * V1(w, n + k) - alpha * V1(vlag, k)) * sk;
            for (int i = 1; i <= n; ++i)
                V1(s, i) += temp * XPT(k, i);
        }
        ss = 0;
        ds = 0;
        for (int i = 1; i <= n; ++i) {
            ss += V1(s, i) * V1(s, i);
            ds += V1(d, i) * V1(s, i);
        }
        ssden = dd * ss - ds * ds;
        if (ssden < 1.0e-8 * dd * ss)
            break;
    }
    // The caller still needs w for this d, both for the predicted model change and for the matrix
    // update, so w is overwritten with the values that belong to the final angle.
    for (int k = 1; k <= ndim; ++k) {
        V1(w, k) = 0;
        for (int j = 1; j <= 5; ++j)
            V1(w, k) += WVEC(k, j) * par[j];
    }
    V1(vlag, kopt) += 1.0;
#undef XPT
#undef BMAT
#undef ZMAT
#undef WVEC
#undef PROD
}

// Updates bmat, zmat and idz when the knew-th interpolation point moves.
void updateMatrices(int n, int npt, double *bmat, double *zmat, int &idz, int ndim, double *vlag,
                    double beta, int knew, double *w)
{
#define BMAT(k, i) M1(bmat, ndim, k, i)
#define ZMAT(k, i) M1(zmat, npt, k, i)
    const int nptm = npt - n - 1;
    // Plane rotations clear row knew of zmat except in column 1 and, when one exists, column idz.
    // Columns before idz carry sign -1 and the rest +1; only columns of equal sign are combined,
    // otherwise the signed product would change.
    int jl = 1;
    for (int j = 2; j <= nptm; ++j) {
        if (j == idz) {
            jl = idz;
        } else if (ZMAT(knew, j) != 0) {
            // For entries 3 and 4, temp = 5 and the weights are 0.6 and 0.8, so column jl receives
            // 0.6 * 3 + 0.8 * 4 = 5 in row knew and column j receives 0.
            double temp = std::sqrt(ZMAT(knew, jl) * ZMAT(knew, jl) + ZMAT(knew, j) * ZMAT(knew, j));
            const double tempa = ZMAT(knew, jl) / temp;
            const double tempb = ZMAT(knew, j) / temp;
            for (int i = 1; i <= npt; ++i) {
                temp = tempa * ZMAT(i, jl) + tempb * ZMAT(i, j);
                ZMAT(i, j) = tempa * ZMAT(i, j) - tempb * ZMAT(i, jl);
                ZMAT(i, jl) = temp;
            }
            // Stores an exact zero instead of the rounding residue of the rotation.
            ZMAT(knew, j) = 0;
        }
    }
    // Only one or two entries of row knew are left, so column knew of the signed product needs
    // just those columns. Column 1 counts negatively when idz is at least 2.
    double tempa = ZMAT(knew, 1);
    if (idz >= 2)
        tempa = -tempa;
    double tempb = 0;
    if (jl > 1)
        tempb = ZMAT(knew, jl);
    for (int i = 1; i <= npt; ++i) {
        V1(w, i) = tempa * ZMAT(i, 1);
        if (jl > 1)
            V1(w, i) += tempb * ZMAT(i, jl);
    }
    const double alpha = V1(w, knew);
    const double tau = V1(vlag, knew);
    const double tausq = tau * tau;
    // tau must be read before 1 is subtracted from its vlag entry. The update divides by denom,
    // which is why the caller chooses knew and the step to keep its modulus large.
    const double denom = alpha * beta + tausq;
    V1(vlag, knew) -= 1.0;
    int iflag = 0;
    if (jl == 1) {
        const double temp = std::sqrt(std::fabs(denom));
        tempb = tempa / temp;
        tempa = tau / temp;
        for (int i = 1; i <= npt; ++i)
            ZMAT(i, 1) = tempa * ZMAT(i, 1) - tempb * V1(vlag, i);
        if (idz == 1 && temp < 0)
            idz = 2;
        if (idz >= 2 && temp >= 0)
            iflag = 1;
    } else {
        // ja is chosen by the sign of beta, and jb is the other one of columns 1 and jl: for jl =
        // 3 and ja = 3, jb = 1. Both columns are rewritten from w and vlag.
        int ja = 1;
        if (beta >= 0)
            ja = jl;
        const int jb = jl + 1 - ja;
        double temp = ZMAT(knew, jb) / denom;
        tempa = temp * beta;
        tempb = temp * tau;
        temp = ZMAT(knew, ja);
        const double scala = 1.0 / std::sqrt(std::fabs(beta) * temp * temp + tausq);
        const double scalb = scala * std::sqrt(std::fabs(denom));
        for (int i = 1; i <= npt; ++i) {
            ZMAT(i, ja) = scala * (tau * ZMAT(i, ja) - temp * V1(vlag, i));
            ZMAT(i, jb) = scalb * (ZMAT(i, jb) - tempa * V1(w, i) - tempb * V1(vlag, i));
        }
        if (denom <= 0) {
            if (beta < 0)
                ++idz;
            if (beta >= 0)
                iflag = 1;
        }
    }
    // Shortens the leading block of negative columns by one and moves column 1 just past it, so
    // that columns before idz remain the ones with sign -1.
    if (iflag == 1) {
        --idz;
        for (int i = 1; i <= npt; ++i) {
            const double temp = ZMAT(i, 1);
            ZMAT(i, 1) = ZMAT(i, idz);
            ZMAT(i, idz) = temp;
        }
    }
    for (int j = 1; j <= n; ++j) {
        const int jp = npt + j;
        // Row knew of bmat is saved first, because the loop below overwrites it. The last n rows
        // form a symmetric block; one half is computed and mirrored, which keeps it exactly
        // symmetric.
        V1(w, jp) = BMAT(knew, j);
        const double ta = (alpha * V1(vlag, jp) - tau * V1(w, jp)) / denom;
        const double tb = (-beta * V1(w, jp) - tau * V1(vlag, jp)) / denom;
        for (int i = 1; i <= jp; ++i) {
            BMAT(i, j) += ta * V1(vlag, i) + tb * V1(w, i);
            if (i > npt)
                BMAT(jp, i - npt) = BMAT(i, j);
        }
    }
#undef BMAT
#undef ZMAT
}

} // namespace

// Points are stored as displacements from xbase. L50 and L70 build the first model; L100 computes
// a trust-region step, L120 prepares the update quantities, L310 evaluates and L410 replaces a
// point. L460 looks for a distant point to improve, L490 lowers rho from rhobeg towards rhoend,
// and L530 writes the best point back to x.
NewuoaResult newuoaMinimize(int n, int npt, double *x, double rhobeg, double rhoend, int maxfun,
                            const std::function<double(int, double *)> &calfun)
{
    NewuoaResult result;
    const int np = n + 1;
    // npt must lie between n + 2 and (n + 1)(n + 2) / 2, the number of coefficients of a full
    // quadratic; for n = 2 that is 4 to 6. On failure x is untouched and calfun is not called.
    if (n < 1 || npt < n + 2 || npt > ((n + 2) * np) / 2) {
        result.status = NewuoaResult::BadNpt;
        result.value = 1.0;
        return result;
    }
    const int ndim = npt + n;
    const int nptm = npt - np;
    const int nh = (n * np) / 2;
    // At least one evaluation is allowed, even for a maxfun of zero or less.
    const int nftest = std::max(maxfun, 1);

    // One zero-filled work block, carved into the arrays of the method.
    const std::size_t arrays = 3 * n + npt * n + npt + n + nh + npt + ndim * n + npt * nptm + n + ndim;
    const std::size_t blockSize = std::max<std::size_t>(
        (npt + 13) * (npt + n) + 3 * n * (n + 3) / 2 + 11, arrays + 11 * ndim);
    // The zero fill matters: the construction of the first model writes only the non-zero entries
    // of xpt, bmat, zmat and hq, and leaves pq at zero.
    std::vector<double> block(blockSize, 0.0);
    double *p = block.data();
    auto take = [&p](std::size_t count) {
        double *q = p;
        p += count;
        return q;
    };
    double *xbase = take(n), *xopt = take(n), *xnew = take(n), *xpt = take(npt * n);
    double *fval = take(npt), *gq = take(n), *hq = take(nh), *pq = take(npt);
    double *bmat = take(ndim * n), *zmat = take(npt * nptm), *d = take(n), *vlag = take(ndim);
    // w must be carved last. denominatorStep needs the full remainder: ndim entries for w, then 5
    // * ndim each for wvec and prod.
    double *w = p; // the rest: at least 11 * ndim

#define XPT(k, i) M1(xpt, npt, k, i)
#define BMAT(k, i) M1(bmat, ndim, k, i)
#define ZMAT(k, i) M1(zmat, npt, k, i)

    double rho = 0, delta = 0, diffa = 0, diffb = 0, diffc = 0, xoptsq = 0, dsq = 0, dnorm = 0;
    double ratio = 0, crvmin = 0, f = 0, fopt = 0, fbeg = 0, fsave = 0, vquad = 0, diff = 0;
    double alpha = 0, beta = 0, dstep = 0, xipt = 0, xjpt = 0;
    // knew tells which kind of step is under way: 0 for a trust-region step, a positive index for
    // a step that replaces that point to improve the geometry, -1 for a trust-region step too
    // short to be worth evaluating yet.
    int nf = 0, nfm = 0, nfmm = 0, kopt = 1, knew = 0, ksave = 0, idz = 1, itest = 0, nfsav = 0;
    int ipt = 0, jpt = 0;
    bool initialised = false;

    const double rhosq = rhobeg * rhobeg;
    const double recip = 1.0 / rhosq;
    const double reciq = std::sqrt(0.5) / rhosq;
    for (int j = 1; j <= n; ++j)
        V1(xbase, j) = V1(x, j);

    // Initial interpolation points and model.
L50:
    nfm = nf;
    nfmm = nf - n;
    ++nf;
    // Point 1 is the base, the next n points move by +rhobeg along one axis each, the following n
    // by -rhobeg, and any remaining points move along two axes.
    if (nfm <= 2 * n) {
        if (nfm >= 1 && nfm <= n)
            XPT(nf, nfm) = rhobeg;
        else if (nfm > n)
            XPT(nf, nfmm) = -rhobeg;
    } else {
        // Picks the axis pair with ipt > jpt. For n = 3, points 8, 9 and 10 give (2, 1), (3, 2)
        // and, after ipt = 4 wraps round, (3, 1).
        int itemp = (nfmm - 1) / n;
        jpt = nfm - itemp * n - n;
        ipt = jpt + itemp;
        if (ipt > n) {
            itemp = jpt;
            jpt = ipt - n;
            ipt = itemp;
        }
        xipt = rhobeg;
        // On each axis the step goes to the side with the lower value; entry ipt + np of fval is
        // the minus side and ipt + 1 the plus side.
        if (V1(fval, ipt + np) < V1(fval, ipt + 1))
            xipt = -xipt;
        xjpt = rhobeg;
        if (V1(fval, jpt + np) < V1(fval, jpt + 1))
            xjpt = -xjpt;
        XPT(nf, ipt) = xipt;
        XPT(nf, jpt) = xjpt;
    }
    for (int j = 1; j <= n; ++j)
        V1(x, j) = XPT(nf, j) + V1(xbase, j);
    // The evaluation at L310 is shared with the main iterations and comes back to L70 while nf <=
    // npt.
    goto L310;

L70:
    V1(fval, nf) = f;
    if (nf == 1) {
        fbeg = f;
        fopt = f;
        kopt = 1;
    } else if (f < fopt) {
        fopt = f;
        kopt = nf;
    }
    if (nfm <= 2 * n) {
        if (nfm >= 1 && nfm <= n) {
            // Forward difference, refined once the minus point is known. If npt is too small for
            // that point to exist, the one-sided bmat entries are final: with n = 2 and npt = 4
            // this is so for axis 2 only.
            V1(gq, nfm) = (f - fbeg) / rhobeg;
            if (npt < nf + n) {
                BMAT(1, nfm) = -1.0 / rhobeg;
                BMAT(nf, nfm) = 1.0 / rhobeg;
                BMAT(npt + nfm, nfm) = -0.5 * rhosq;
            }
        } else if (nfm > n) {
            BMAT(nf - n, nfmm) = 0.5 / rhobeg;
            BMAT(nf, nfmm) = -0.5 / rhobeg;
            ZMAT(1, nfmm) = -reciq - reciq;
            ZMAT(nf - n, nfmm) = reciq;
            ZMAT(nf, nfmm) = reciq;
            const int ih = (nfmm * (nfmm + 1)) / 2;
            // Combines both sides into a second derivative and a central slope. For f = t^2 at t =
            // 1 with rhobeg = 1: the forward slope is 3, the backward one 1, so hq = 2 and gq = 2.
            const double temp = (fbeg - f) / rhobeg;
            V1(hq, ih) = (V1(gq, nfmm) - temp) / rhobeg;
            V1(gq, nfmm) = 0.5 * (V1(gq, nfmm) + temp);
        }
    } else {
        // The position in hq is taken before ipt and jpt are moved by n to name minus-side points.
        // The mixed difference of the four values then gives the off-diagonal second derivative.
        const int ih = (ipt * (ipt - 1)) / 2 + jpt;
        if (xipt < 0)
            ipt += n;
        if (xjpt < 0)
            jpt += n;
        ZMAT(1, nfmm) = recip;
        ZMAT(nf, nfmm) = recip;
        ZMAT(ipt + 1, nfmm) = -recip;
        ZMAT(jpt + 1, nfmm) = -recip;
        V1(hq, ih) = (fbeg - V1(fval, ipt + 1) - V1(fval, jpt + 1) + f) / (xipt * xjpt);
    }
    if (nf < npt)
        goto L50;

    // The iterations.
    rho = rhobeg;
    // rho is the lower limit of delta. Throughout the iterations a delta of at most 1.5 * rho is
    // set to rho exactly, which the test delta == rho further down depends on.
    delta = rho;
    idz = 1;
    diffa = diffb = diffc = 0;
    itest = 0;
    xoptsq = 0;
    for (int i = 1; i <= n; ++i) {
        V1(xopt, i) = XPT(kopt, i);
        xoptsq += V1(xopt, i) * V1(xopt, i);
    }
    initialised = true;

L90:
    nfsav = nf;

L100:
    knew = 0;
    trustRegionStep(n, npt, xopt, xpt, gq, hq, pq, delta, d, w, w + np - 1, w + np + n - 1,
                    w + np + 2 * n - 1, crvmin);
    dsq = 0;
    for (int i = 1; i <= n; ++i)
        dsq += V1(d, i) * V1(d, i);
    dnorm = std::min(delta, std::sqrt(dsq));
    // A step shorter than half of rho is not evaluated now. ratio = -1 keeps L460 from treating it
    // as a successful step.
    if (dnorm < 0.5 * rho) {
        knew = -1;
        delta = 0.1 * delta;
        ratio = -1.0;
        if (delta <= 1.5 * rho)
            delta = rho;
        if (nf <= nfsav + 2)
            goto L460;
        // If the last three model errors are all below this curvature bound, the work at the
        // current rho is done and L490 may lower it. Otherwise L460 checks the geometry first.
        const double temp = 0.125 * crvmin * rho * rho;
        if (temp <= std::max(diffa, std::max(diffb, diffc)))
            goto L460;
        goto L490;
    }

L120:
    // Move the base point to xopt when xopt is far from it.
    if (dsq <= 1.0e-3 * xoptsq) {
        // Runs when the step is less than about 3% of the length of xopt, where products with xopt
        // would swamp those with d. Moving the origin changes gq, hq, xpt and bmat but leaves the
        // model, pq and zmat as they are.
        const double tempq = 0.25 * xoptsq;
        for (int k = 1; k <= npt; ++k) {
            double sum = 0;
            for (int i = 1; i <= n; ++i)
                sum += XPT(k, i) * V1(xopt, i);
            const double temp = V1(pq, k) * sum;
            sum -= 0.5 * xoptsq;
            V1(w, npt + k) = sum;
            for (int i = 1; i <= n; ++i) {
                V1(gq, i) += temp * XPT(k, i);
                // The points are shifted in two halves, here and in the loop over hq, because the
                // formulas for bmat and hq need the points relative to the midpoint between the
                // old and the new base.
                XPT(k, i) -= 0.5 * V1(xopt, i);
                V1(vlag, i) = BMAT(k, i);
                V1(w, i) = sum * XPT(k, i) + tempq * V1(xopt, i);
                const int ip = npt + i;
                for (int j = 1; j <= i; ++j)
                    BMAT(ip, j) += V1(vlag, i) * V1(w, j) + V1(w, i) * V1(vlag, j);
            }
        }
        for (int k = 1; k <= nptm; ++k) {
            double sumz = 0;
            for (int i = 1; i <= npt; ++i) {
                sumz += ZMAT(i, k);
                V1(w, i) = V1(w, npt + i) * ZMAT(i, k);
            }
            for (int j = 1; j <= n; ++j) {
                double sum = tempq * sumz * V1(xopt, j);
                for (int i = 1; i <= npt; ++i)
                    sum += V1(w, i) * XPT(i, j);
                V1(vlag, j) = sum;
                if (k < idz)
                    sum = -sum;
                for (int i = 1; i <= npt; ++i)
                    BMAT(i, j) += sum * ZMAT(i, k);
            }
            for (int i = 1; i <= n; ++i) {
                const int ip = i + npt;
                double temp = V1(vlag, i);
                if (k < idz)
                    temp = -temp;
                for (int j = 1; j <= i; ++j)
                    BMAT(ip, j) += temp * V1(vlag, j);
            }
        }
        int ih = 0;
        for (int j = 1; j <= n; ++j) {
            V1(w, j) = 0;
            for (int k = 1; k <= npt; ++k) {
                V1(w, j) += V1(pq, k) * XPT(k, j);
                XPT(k, j) -= 0.5 * V1(xopt, j);
            }
            for (int i = 1; i <= j; ++i) {
                ++ih;
                if (i < j)
                    V1(gq, j) += V1(hq, ih) * V1(xopt, i);
                V1(gq, i) += V1(hq, ih) * V1(xopt, j);
                // Shifting the points alters the implicit part of the second derivative matrix;
                // this term adds the difference to hq so that the total stays the same.
                V1(hq, ih) += V1(w, i) * V1(xopt, j) + V1(xopt, i) * V1(w, j);
                BMAT(npt + i, j) = BMAT(npt + j, i);
            }
        }
        for (int j = 1; j <= n; ++j) {
            V1(xbase, j) += V1(xopt, j);
            V1(xopt, j) = 0;
        }
        xoptsq = 0;
    }

    // Comes after the change of base, since it reads xopt and xpt. It replaces d by a step of
    // length dstep and uses vlag as scratch space, which is filled anew below.
    if (knew > 0)
        lagrangeStep(n, npt, xopt, xpt, bmat, zmat, idz, ndim, knew, dstep, d, alpha, vlag,
                     vlag + npt, w, w + np - 1, w + np + n - 1);

    // vlag and beta for the current step d.
    for (int k = 1; k <= npt; ++k) {
        double suma = 0, sumb = 0, sum = 0;
        for (int j = 1; j <= n; ++j) {
            suma += XPT(k, j) * V1(d, j);
            sumb += XPT(k, j) * V1(xopt, j);
            sum += BMAT(k, j) * V1(d, j);
        }
        // Half the squared product with d plus the products with d and xopt. w is read again for
        // vquad after the evaluation, so it must stay intact until then.
        V1(w, k) = suma * (0.5 * suma + sumb);
        V1(vlag, k) = sum;
    }
    beta = 0;
    for (int k = 1; k <= nptm; ++k) {
        double sum = 0;
        for (int i = 1; i <= npt; ++i)
            sum += ZMAT(i, k) * V1(w, i);
        if (k < idz) {
            beta += sum * sum;
            sum = -sum;
        } else {
            beta -= sum * sum;
        }
        for (int i = 1; i <= npt; ++i)
            V1(vlag, i) += sum * ZMAT(i, k);
    }
    {
        double bsum = 0, dx = 0;
        for (int j = 1; j <= n; ++j) {
            double sum = 0;
            for (int i = 1; i <= npt; ++i)
                sum += V1(w, i) * BMAT(i, j);
            bsum += sum * V1(d, j);
            const int jp = npt + j;
            for (int k = 1; k <= n; ++k)
                sum += BMAT(jp, k) * V1(d, k);
            V1(vlag, jp) = sum;
            bsum += sum * V1(d, j);
            dx += V1(d, j) * V1(xopt, j);
        }
        beta = dx * dx + dsq * (xoptsq + dx + dx + 0.5 * dsq) + beta - bsum;
    }
    // With this correction vlag(k) is the value at xopt + d of the Lagrange function belonging to
    // point k.
    V1(vlag, kopt) += 1.0;

    if (knew > 0) {
        // temp is the update denominator divided by tau^2. If alpha * beta is -0.3 tau^2, it is
        // 0.7 and cancellation costs too much, so another step is computed. xnew serves as scratch
        // there and is set just below.
        const double temp = 1.0 + alpha * beta / (V1(vlag, knew) * V1(vlag, knew));
        if (std::fabs(temp) <= 0.8)
            denominatorStep(n, npt, xopt, xpt, bmat, zmat, idz, ndim, kopt, knew, d, w, vlag, beta,
                            xnew, w + ndim, w + 6 * ndim);
    }

L290:
    for (int i = 1; i <= n; ++i) {
        V1(xnew, i) = V1(xopt, i) + V1(d, i);
        V1(x, i) = V1(xbase, i) + V1(xnew, i);
    }
    ++nf;

L310:
    // The count was raised before the check, so it is taken back when the call is not made.
    if (nf > nftest) {
        --nf;
        result.status = NewuoaResult::MaxCallsReached;
        goto L530;
    }
    f = calfun(n, x);
    result.evaluations = nf;
    if (nf <= npt)
        goto L70;
    // The last short step was evaluated only for its value; the model is not updated any more.
    if (knew == -1)
        goto L530;

    // Predicted change of the model and the error of the prediction.
    vquad = 0;
    {
        int ih = 0;
        for (int j = 1; j <= n; ++j) {
            vquad += V1(d, j) * V1(gq, j);
            for (int i = 1; i <= j; ++i) {
                ++ih;
                double temp = V1(d, i) * V1(xnew, j) + V1(d, j) * V1(xopt, i);
                if (i == j)
                    temp = 0.5 * temp;
                vquad += temp * V1(hq, ih);
            }
        }
    }
    for (int k = 1; k <= npt; ++k)
        vquad += V1(pq, k) * V1(w, k);
    // fopt is still the old best value here, so diff is the model error of this step. The three
    // latest moduli feed the test for short steps.
    diff = f - fopt - vquad;
    diffc = diffb;
    diffb = diffa;
    diffa = std::fabs(diff);
    if (dnorm > rho)
        nfsav = nf;

    fsave = fopt;
    if (f < fopt) {
        fopt = f;
        xoptsq = 0;
        for (int i = 1; i <= n; ++i) {
            V1(xopt, i) = V1(xnew, i);
            xoptsq += V1(xopt, i) * V1(xopt, i);
        }
    }
    // Remembers the kind of step, because the choice of the point to drop reuses knew.
    ksave = knew;
    if (knew > 0)
        goto L410;

    // Next radius after a trust-region step.
    if (vquad >= 0) {
        // A trust-region step has to promise a decrease, so a vquad that is not negative ends the
        // run. The check also keeps the division for ratio away from zero.
        result.status = NewuoaResult::TrustRegionStepFailed;
        goto L530;
    }
    // Actual over predicted decrease. With delta = dnorm = 1, a ratio of 0.05 gives a radius of
    // 0.5, a ratio of 0.5 keeps 1 and a ratio of 0.9 gives 2.
    ratio = (f - fsave) / vquad;
    if (ratio <= 0.1)
        delta = 0.5 * dnorm;
    else if (ratio <= 0.7)
        delta = std::max(0.5 * delta, dnorm);
    else
        delta = std::max(0.5 * delta, dnorm + dnorm);
    if (delta <= 1.5 * rho)
        delta = rho;

    // The interpolation point to drop.
    {
        // Each point is weighted by the modulus of the denominator its removal would give,
        // multiplied by the sixth power of its relative distance if it is far from xopt. Without a
        // decrease in f the best point is protected and a candidate must exceed a weight of 1.
        const double rhosq2 = std::pow(std::max(0.1 * delta, rho), 2);
        int ktemp = 0;
        double detrat = 0;
        if (f >= fsave) {
            ktemp = kopt;
            detrat = 1.0;
        }
        for (int k = 1; k <= npt; ++k) {
            double hdiag = 0;
            for (int j = 1; j <= nptm; ++j) {
                const double temp = j < idz ? -1.0 : 1.0;
                hdiag += temp * ZMAT(k, j) * ZMAT(k, j);
            }
            double temp = std::fabs(beta * hdiag + V1(vlag, k) * V1(vlag, k));
            double distsq = 0;
            for (int j = 1; j <= n; ++j) {
                const double t = XPT(k, j) - V1(xopt, j);
                distsq += t * t;
            }
            if (distsq > rhosq2)
                temp *= std::pow(distsq / rhosq2, 3);
            if (temp > detrat && k != ktemp) {
                detrat = temp;
                knew = k;
            }
        }
    }
    if (knew == 0)
        goto L460;

L410:
    updateMatrices(n, npt, bmat, zmat, idz, ndim, vlag, beta, knew, w);
    V1(fval, knew) = f;
    {
        // Moves the implicit second derivative term of the dropped point into hq. It needs the old
        // coordinates and the old pq entry, so it must come before both are overwritten.
        int ih = 0;
        for (int i = 1; i <= n; ++i) {
            const double temp = V1(pq, knew) * XPT(knew, i);
            for (int j = 1; j <= i; ++j) {
                ++ih;
                V1(hq, ih) += temp * XPT(knew, j);
            }
        }
    }
    V1(pq, knew) = 0;
    for (int j = 1; j <= nptm; ++j) {
        // Adds diff times the new Lagrange function of point knew, read from the updated zmat and
        // bmat, so the model matches f at the new point and keeps its other values.
        double temp = diff * ZMAT(knew, j);
        if (j < idz)
            temp = -temp;
        for (int k = 1; k <= npt; ++k)
            V1(pq, k) += temp * ZMAT(k, j);
    }
    {
        double gqsq = 0;
        for (int i = 1; i <= n; ++i) {
            V1(gq, i) += diff * BMAT(knew, i);
            gqsq += V1(gq, i) * V1(gq, i);
            XPT(knew, i) = V1(xnew, i);
        }
        // After small changes, compare with the least Frobenius norm
        // interpolant and take it after three poor iterations in a row.
        if (ksave == 0 && delta == rho) {
            if (std::fabs(ratio) > 1.0e-2) {
                itest = 0;
            } else {
                for (int k = 1; k <= npt; ++k)
                    V1(vlag, k) = V1(fval, k) - V1(fval, kopt);
                double gisq = 0;
                for (int i = 1; i <= n; ++i) {
                    double sum = 0;
                    for (int k = 1; k <= npt; ++k)
                        sum += BMAT(k, i) * V1(vlag, k);
                    gisq += sum * sum;
                    V1(w, i) = sum;
                }
                ++itest;
                // The alternative gradient counts as better only if its squared length is at most
                // a hundredth of the current one; any other outcome restarts the count.
                if (gqsq < 1.0e2 * gisq)
                    itest = 0;
                if (itest >= 3) {
                    for (int i = 1; i <= n; ++i)
                        V1(gq, i) = V1(w, i);
                    for (int ih = 1; ih <= nh; ++ih)
                        V1(hq, ih) = 0;
                    for (int j = 1; j <= nptm; ++j) {
                        V1(w, j) = 0;
                        for (int k = 1; k <= npt; ++k)
                            V1(w, j) += V1(vlag, k) * ZMAT(k, j);
                        if (j < idz)
                            V1(w, j) = -V1(w, j);
                    }
                    for (int k = 1; k <= npt; ++k) {
                        V1(pq, k) = 0;
                        for (int j = 1; j <= nptm; ++j)
                            V1(pq, k) += ZMAT(k, j) * V1(w, j);
                    }
                    itest = 0;
                }
            }
        }
    }
    if (f < fsave)
        kopt = knew;
    // vquad is negative after a trust-region step, so this asks for at least a tenth of the
    // predicted decrease: with fsave = 10 and vquad = -2, f must be at most 9.8.
    if (f <= fsave + 0.1 * vquad)
        goto L100;
    if (ksave > 0)
        goto L100;
    knew = 0;

L460 : {
    // Finds the point furthest from xopt, provided it is more than 2 delta away; knew keeps its
    // value of 0 or -1 when there is none.
    double distsq = 4.0 * delta * delta;
    for (int k = 1; k <= npt; ++k) {
        double sum = 0;
        for (int j = 1; j <= n; ++j) {
            const double t = XPT(k, j) - V1(xopt, j);
            sum += t * t;
        }
        if (sum > distsq) {
            knew = k;
            distsq = sum;
        }
    }
    if (knew > 0) {
        // A tenth of the distance, at most half of delta and at least rho. With delta = 1 and rho
        // = 0.1, a distance of 3 gives 0.3 and a distance of 8 gives 0.5. dsq is set here because
        // L120 reads it.
        dstep = std::max(std::min(0.1 * std::sqrt(distsq), 0.5 * delta), rho);
        dsq = dstep * dstep;
        goto L120;
    }
    if (ratio > 0)
        goto L100;
    if (std::max(delta, dnorm) > rho)
        goto L100;
}

L490:
    if (rho > rhoend) {
        // Uses the old rho, so it must precede the reduction. With rhoend = 0.001, a rho of 1
        // drops to 0.1, a rho of 0.1 to sqrt(100) * 0.001 = 0.01, and a rho of 0.01 straight to
        // 0.001.
        delta = 0.5 * rho;
        ratio = rho / rhoend;
        if (ratio <= 16.0)
            rho = rhoend;
        else if (ratio <= 250.0)
            rho = std::sqrt(ratio) * rhoend;
        else
            rho = 0.1 * rho;
        delta = std::max(delta, rho);
        goto L90;
    }
    // At the final rho, a short step held back earlier is now evaluated once, as it may still
    // improve the result.
    if (knew == -1)
        goto L290;

L530:
    if (!initialised) { // stopped while building the first model
        for (int i = 1; i <= n; ++i)
            V1(xopt, i) = XPT(kopt, i);
    }
    if (nf == 0) {
        for (int i = 1; i <= n; ++i)
            V1(x, i) = V1(xbase, i);
        result.value = 0.0;
        return result;
    }
    // f is the latest value and may exceed the best one, and after the evaluation limit x may hold
    // a point that was not evaluated. Both are replaced by the best point unless the last
    // evaluation beat it.
    if (fopt <= f) {
        for (int i = 1; i <= n; ++i)
            V1(x, i) = V1(xbase, i) + V1(xopt, i);
        f = fopt;
    }
    result.value = f;
    result.evaluations = nf;
    return result;
#undef XPT
#undef BMAT
#undef ZMAT
}
