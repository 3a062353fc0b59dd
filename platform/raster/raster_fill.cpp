// Triangle spans, lines and points: the per-pixel loops of the rasteriser. Its parts are the
// raster_fill_*.h headers, included here alone so that they stay one translation unit with the
// triangle filler, which inlines the spans four pixels at a time and picks the wider ones by
// address: those with SSE2 are raster_fill_tex4.h and raster_fill_plain4.h, the plain ones with
// AVX-512 and AVX2 raster_fill_wide.h (the wider textured spans are raster_tex.cpp).

#include "platform/raster/raster_local.h"
#include "platform/raster/raster_tex.h"

// In the order the spans build on each other.
#include "platform/raster/raster_fill_plain4.h"
#include "platform/raster/raster_fill_rows.h"
#include "platform/raster/raster_fill_tex4.h"
#include "platform/raster/raster_fill_wide.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace raster {

namespace {

#if defined(__SSE2__)
// Every row of an untextured triangle with a plain tail on a 32-bit target. Colour planes are
// read when flat is null.
uint64_t PlainTriangle(const DrawContext &c, const Rows &rows, int j0, int j1, const Plane &pz,
                       const Plane &pr, const Plane &pg, const Plane &pb, const uint32_t *flat) {
    const State &st = *c.st;
    // CMP_ALWAYS counts as no test at all, so the spans skip the comparison, yet depth is still
    // written when depthWrite is set. A draw without a depth buffer has both flags off, and
    // nothing then reads or writes through the null depth pointer in the setup.
    const bool depthTest = c.depthOn && st.zFunc != CMP_ALWAYS;
    const uint8_t depthMask = CompareMask(st.zFunc);
    const bool depthWrite = c.depthOn && c.depthWrite;
    uint32_t flatPixel = 0;
    // A flat triangle stores one ready-made pixel over and over, so it is packed once here. Its
    // alpha is replaced by 0xFF: red 16, green 32 and blue 48 give 0xFF102030 whatever the vertex
    // alpha was.
    if (flat) {
        Rgba f = Unpack(*flat);
        flatPixel = 0xFF000000u | (uint32_t(f.r) << 16) | (uint32_t(f.g) << 8) | uint32_t(f.b);
    }
    // The colour planes go in as vectors with red, green, blue and an unused zero in the lanes, so
    // one vector sum steps the three channels together. For a flat triangle these planes are zero
    // and flatPixel is used instead.
    const PlainSetup ps{{pz.dx, depthWrite, depthMask, flatPixel},
                        c.tg->pixels,
                        static_cast<size_t>(c.tg->pitch),
                        c.depthOn ? c.tg->depth : nullptr,
                        static_cast<size_t>(c.tg->depthPitch),
                        pz,
                        _mm_setr_ps(pr.base, pg.base, pb.base, 0.0f),
                        _mm_setr_ps(pr.dx, pg.dx, pb.dx, 0.0f),
                        _mm_setr_ps(pr.dy, pg.dy, pb.dy, 0.0f)};
#if defined(RASTER_WIDE)
    // The wider row loops take the whole triangle when the CPU has them. Otherwise the four-lane
    // version below runs, with its span function picked once per triangle from the depth state
    // instead of being tested per pixel.
    if (c.lanes16 || c.wide)
        return (flat ? SelectPlainRows<true>(c.lanes16, depthTest, depthMask)
                     : SelectPlainRows<false>(c.lanes16, depthTest, depthMask))(ps, rows, j0, j1);
#endif
    if (flat)
        return PlainRowPairs<true>(ps, rows, j0, j1, SelectPlainSpan<true>(depthTest, depthMask));
    return PlainRowPairs<false>(ps, rows, j0, j1, SelectPlainSpan<false>(depthTest, depthMask));
}
#endif

// Fills one triangle and adds the fragments written to *pixels. The vertices are sorted by y, each
// attribute becomes a plane over the screen, and the rows are walked in two parts because the
// middle vertex changes one of the edges. The template flags fix texturing, bilinear filtering,
// perspective and the fast texture path at compile time, so the pixel loop carries no tests for
// them. SelectFor pairs Fast with Tex only, and the plane set-up relies on that.
template <Format F, bool Tex, bool Bil, bool Persp, bool Fast>
void FillTriangle(const DrawContext &c, const ScreenVertex &v0, const ScreenVertex &v1,
                  const ScreenVertex &v2, const uint32_t *flat, uint64_t *pixels) {
    // Three compare-and-swap steps on pointers leave t, m and b as top, middle and bottom by y.
    // The sort loses which vertex came first, which is why the flat colour arrives as a separate
    // argument.
    const ScreenVertex *t = &v0, *m = &v1, *b = &v2;
    if (m->y < t->y)
        std::swap(t, m);
    if (b->y < t->y)
        std::swap(t, b);
    if (b->y < m->y)
        std::swap(m, b);
    // Twice the signed area after sorting; its sign tells on which side the middle vertex lies.
    // With t = (0, 0), m = (10, 5) and b = (0, 10) it is 10 x 10 - 0 x 5 = 100, positive, so the
    // middle vertex is to the right of the long edge. A zero area leaves here, before the division
    // that gives invDet.
    float det = (m->x - t->x) * (b->y - t->y) - (b->x - t->x) * (m->y - t->y);
    if (!(det != 0.0f))
        return;
    // Rounding both ends up gives the half-open row range of the fill rule. A triangle from y =
    // 2.0 to 5.0 covers rows 2, 3 and 4, and one starting at 5.0 takes row 5, so neighbours
    // neither overlap nor leave a gap. The clip rows then cut the range.
    int j0 = std::max(CeilToInt(t->y), c.cy0);
    int j1 = std::min(CeilToInt(b->y), c.cy1);
    if (j0 >= j1)
        return;
    const Rows rows(*t, *m, *b, det > 0.0f, c.cx0, c.cx1);
    float invDet = 1.0f / det;

#if defined(__SSE2__)
    // Untextured triangles without alpha test, fog or blending on a 32-bit target are finished
    // entirely in PlainTriangle. With c.scalar set the same triangle falls through to the plain
    // loop further down.
    if (!Tex && F == Format::X8R8G8B8 && !c.scalar && !c.tail.alphaTest && !c.tail.fog &&
        c.tail.blend == BK_NONE) {
        Plane planes[4]{}; // z, red, green, blue
        if (flat) {
            planes[0] = MakePlane(*t, *m, *b, t->z, m->z, b->z, invDet);
        } else {
            using V = ScreenVertex;
            const PlaneLanes p = MakePlanes(*t, *m, *b, Values(*t, &V::z, &V::r, &V::g, &V::b),
                                            Values(*m, &V::z, &V::r, &V::g, &V::b),
                                            Values(*b, &V::z, &V::r, &V::g, &V::b), invDet);
            planes[0] = p.Get<0>(), planes[1] = p.Get<1>(), planes[2] = p.Get<2>(),
            planes[3] = p.Get<3>();
        }
        *pixels += PlainTriangle(c, rows, j0, j1, planes[0], planes[1], planes[2], planes[3], flat);
        return;
    }
#endif
    // The colour and texture planes start at zero because a flat triangle never sets the colour
    // ones, while the vector set-up below still loads their base and steps into its lanes. pz and
    // pq need no start value, as both branches that follow assign them.
    Plane pz, pq, pr{}, pg{}, pb{}, pa{}, pu{}, pv{};
    Rgba flatColour{};
    if (flat)
        flatColour = Unpack(*flat);
#if defined(__SSE2__)
    constexpr bool fourPlanes = Fast;
#else
    constexpr bool fourPlanes = false;
#endif
#if defined(__SSE2__)
    if (fourPlanes) {
        // The same planes four at a time.
        auto texel = [](const ScreenVertex &v, float ScreenVertex::*a) {
            // u and v themselves do not vary linearly on the screen under perspective, but u x q
            // and v x q do, so those products are what the planes carry. The pixel loop divides by
            // the interpolated q to get the coordinates back.
            return Persp ? v.*a * v.q : v.*a;
        };
        const auto starts = [&](const ScreenVertex &v) {
            return _mm_setr_ps(v.z, v.q, texel(v, &ScreenVertex::u), texel(v, &ScreenVertex::v));
        };
        const PlaneLanes p = MakePlanes(*t, *m, *b, starts(*t), starts(*m), starts(*b), invDet);
        pz = p.Get<0>(), pq = p.Get<1>(), pu = p.Get<2>(), pv = p.Get<3>();
        if (!flat) {
            // Each load takes four floats starting at r, so r, g, b and a must stay next to each
            // other in this order in ScreenVertex. Within this block c names the colour planes and
            // hides the draw context.
            const PlaneLanes c = MakePlanes(*t, *m, *b, _mm_loadu_ps(&t->r), _mm_loadu_ps(&m->r),
                                            _mm_loadu_ps(&b->r), invDet);
            pr = c.Get<0>(), pg = c.Get<1>(), pb = c.Get<2>(), pa = c.Get<3>();
        }
    } else
#endif
    {
        pz = MakePlane(*t, *m, *b, t->z, m->z, b->z, invDet);
        pq = MakePlane(*t, *m, *b, t->q, m->q, b->q, invDet);
        if (!flat) {
            pr = MakePlane(*t, *m, *b, t->r, m->r, b->r, invDet);
            pg = MakePlane(*t, *m, *b, t->g, m->g, b->g, invDet);
            pb = MakePlane(*t, *m, *b, t->b, m->b, b->b, invDet);
            pa = MakePlane(*t, *m, *b, t->a, m->a, b->a, invDet);
        }
    }
    // With fourPlanes the texture planes were already made together with z and q, so only the
    // other builds and the general path make them here.
    if (Tex && !fourPlanes) {
        if (Persp) {
            pu = MakePlane(*t, *m, *b, t->u * t->q, m->u * m->q, b->u * b->q, invDet);
            pv = MakePlane(*t, *m, *b, t->v * t->q, m->v * m->q, b->v * b->q, invDet);
        } else {
            pu = MakePlane(*t, *m, *b, t->u, m->u, b->u, invDet);
            pv = MakePlane(*t, *m, *b, t->v, m->v, b->v, invDet);
        }
    }

    // Everything the pixel loop reads, in locals: colour writes through byte pointers would
    // otherwise make the compiler reload it for every pixel.
    const Tail tail = c.tail;
    const State &st = *c.st;
    const bool depthTest = c.depthOn && st.zFunc != CMP_ALWAYS;
    const uint8_t depthMask = CompareMask(st.zFunc);
    const bool depthWrite = c.depthOn && c.depthWrite;
    const uint32_t *const texels = c.texels;
    const size_t texPitch = static_cast<size_t>(c.texPitch);
    const uint32_t wm = static_cast<uint32_t>(c.tw - 1), hm = static_cast<uint32_t>(c.th - 1);
    const uint32_t alphaFill = c.alphaFill;
    const bool alphaModulate = st.alphaOp == TOP_MODULATE;
    uint8_t *const pixelBase = c.tg->pixels;
    const size_t pitch = static_cast<size_t>(c.tg->pitch);
    float *const depthBase = c.tg->depth;
    const size_t depthPitch = static_cast<size_t>(c.tg->depthPitch);

#if defined(__SSE2__)
    FastSpanState fast{texels,     texPitch,
                       wm,         hm,
                       alphaFill,  alphaModulate,
                       depthTest,  st.zFunc == CMP_LESSEQUAL,
                       depthWrite, !tail.alphaTest && !tail.fog && tail.blend == BK_NONE,
                       depthMask,  -1,
                       GROUPS_NONE};
    // Finds the shift that replaces a multiplication by the texture pitch when the pitch is a
    // power of two. pitchShift starts at -1 and is raised before each test, so a pitch of 1 ends
    // at 0 and a pitch of 256 at 8. Other pitches leave it at -1, which also rules out the wide
    // spans below.
    if (texPitch > 0 && (texPitch & (texPitch - 1)) == 0 && texPitch <= (size_t(1) << 24))
        while ((size_t(1) << ++fast.pitchShift) < texPitch) {
        }
    // The wide textured spans exist only for these states: a 32-bit target, a plain or
    // alpha-blended tail, and either no depth test or less-or-equal. The depth-tested variant is
    // numbered one above its untested partner, so the order of the GROUPS constants matters here.
    if (F == Format::X8R8G8B8 && fast.pitchShift >= 0 && !tail.alphaTest && !tail.fog &&
        (tail.blend == BK_NONE || tail.blend == BK_ALPHA) &&
        (!depthTest || st.zFunc == CMP_LESSEQUAL))
        fast.groups =
            uint8_t((tail.blend == BK_ALPHA ? GROUPS_BLEND : GROUPS_PLAIN) + (depthTest ? 1 : 0));
    // These settings select the FastSpan instance whose last template argument is true; fastRow
    // sends other states to the general one. The condition must hold in full, since the choice is
    // made once for the whole triangle.
    const bool common = F == Format::X8R8G8B8 && fast.plainTail && depthTest &&
                        fast.depthLessEqual && depthWrite;
    const bool spanRows = Fast && F == Format::X8R8G8B8 && fast.groups != GROUPS_NONE;
    const TexSpanFn span16 = spanRows && c.lanes16 ? SelectTexSpan16(Bil, Persp, fast.groups)
                                                   : nullptr;
    // Whole rows of eight pixels or more go to the widest span the CPU has.
    const TexSpanFn rowSpan =
        span16 ? span16 : (spanRows && c.wide ? SelectTexSpan8(Bil, Persp, fast.groups) : nullptr);
    TexRow pendingRows[ROWS_A_CALL];
    int pending = 0;
    TexSteps steps(pz.dx, pq.dx, pu.dx, pv.dx);
    const FastChannels channels{_mm_setr_ps(pb.base, pg.base, pr.base, pa.base),
                                _mm_setr_ps(pb.dx, pg.dx, pr.dx, pa.dx),
                                _mm_setr_ps(pb.dy, pg.dy, pr.dy, pa.dy)};
    // z, q, u and v of a row's first pixel in four lanes: the same sums as Plane::At.
    const __m128 startBase = _mm_setr_ps(pz.base, pq.base, pu.base, pv.base);
    const __m128 startDx = _mm_setr_ps(pz.dx, pq.dx, pu.dx, pv.dx),
                 startDy = _mm_setr_ps(pz.dy, pq.dy, pu.dy, pv.dy);
    const float *const inverses = SpanInverses();
#endif
    const bool plainUntextured = !tail.alphaTest && !tail.fog && tail.blend == BK_NONE;
    const bool depthLessEqual = depthTest && st.zFunc == CMP_LESSEQUAL;
    uint64_t written = 0;
#if defined(__SSE2__)
    // Where a fast row goes: the sixteen- or eight-lane span (several rows a call) or the
    // four-lane one.
    auto fastRow = [&](const TexRow &row) {
        // Long rows are only queued, while shorter ones are drawn at once, so rows may reach
        // memory out of order. That does not change the picture, because no two rows of one
        // triangle share a pixel. The queue is emptied when full and once more after the last row.
        if (rowSpan && row.n >= 8) {
            // Several rows a call share the span's set-up.
            pendingRows[pending++] = row;
            if (pending == ROWS_A_CALL) {
                written += rowSpan(fast, steps, pendingRows, ROWS_A_CALL);
                pending = 0;
            }
        } else if (common)
            written += FastSpan<F, Bil, Persp, true>(fast, tail, st, row.px, row.dp, row.n, row.z,
                                                     pz.dx, row.q, pq.dx, row.u, pu.dx, row.v,
                                                     pv.dx, row.colour, row.colourStep);
        else
            written += FastSpan<F, Bil, Persp, false>(fast, tail, st, row.px, row.dp, row.n, row.z,
                                                      pz.dx, row.q, pq.dx, row.u, pu.dx, row.v,
                                                      pv.dx, row.colour, row.colourStep);
    };
#endif
#if defined(RASTER_WIDE)
    // With the sixteen-lane span, the rows of parts at least BLOCK_ROWS high are set up four at
    // a time (for fewer the block's fixed cost is more than it saves).
    constexpr int BLOCK_ROWS = 8;
    TexRowPlanes rowPlanes;
    // rowPlanes is filled only when the triangle has at least BLOCK_ROWS rows. The per-part test
    // for block uses the same constant, so a part high enough for the block path finds it filled;
    // the two thresholds have to change together.
    if (Fast && span16 && j1 - j0 >= BLOCK_ROWS) {
        // The colour lanes run blue, green, red, alpha, the same order as in channels and in the
        // flat colour below. The order must agree in all of these places, or channels would be
        // exchanged between the block and single-row paths.
        const Plane *starts[4] = {&pz, &pq, &pu, &pv}, *colours[4] = {&pb, &pg, &pr, &pa};
        for (int k = 0; k < 4; ++k) {
            rowPlanes.start[0][k] = starts[k]->base, rowPlanes.start[1][k] = starts[k]->dx;
            rowPlanes.start[2][k] = starts[k]->dy;
            rowPlanes.channel[0][k] = colours[k]->base, rowPlanes.channel[1][k] = colours[k]->dx;
            rowPlanes.channel[2][k] = colours[k]->dy;
        }
        rowPlanes.flat = flat != nullptr;
        const int flatChannels[4] = {flatColour.b, flatColour.g, flatColour.r, flatColour.a};
        // A flat channel is given as 16.16 fixed point, so 255 becomes 0xFF0000. The single-row
        // path does the same shift and pairs it with a step of zero.
        for (int k = 0; k < 4; ++k)
            rowPlanes.flatColour[k] = int32_t(uint32_t(flatChannels[k]) << 16);
        rowPlanes.pixelBase = pixelBase;
        rowPlanes.pitch = pitch;
        rowPlanes.depthBase = c.depthOn ? depthBase : nullptr;
        rowPlanes.depthPitch = depthPitch;
    }
#endif
    for (int part = 0; part < 2; ++part) {
        int ja, jb;
        rows.Part(part, j0, j1, &ja, &jb);
        const PartEdges edges = rows.Edges(part);
#if defined(__SSE2__)
        if (Fast) {
            // Rows one at a time, or four at a time with the sixteen-lane span; every row goes to
            // fastRow from one place.
#if defined(RASTER_WIDE)
            const bool block = span16 && jb - ja >= BLOCK_ROWS;
#endif
            for (int j = ja; j < jb;) {
                TexRow queued[4];
                int count = 1;
#if defined(RASTER_WIDE)
                if (block) {
                    // The last block of a part may hold fewer than four rows, but the loop below
                    // still visits four entries. It keeps only those with n above 0, so TexRows4
                    // has to leave n at 0 or less for an empty row and for the entries past the
                    // end.
                    TexRows4(rowPlanes, edges, j, std::min(4, jb - j), queued);
                    count = 4;
                    j += 4;
                } else
#endif
                {
                    // j advances before the span is tested, because an empty row continues the
                    // loop from here and would otherwise be tried forever.
                    const int jj = j++;
                    int i0, i1;
                    if (!edges.Span(jj, &i0, &i1))
                        continue;
                    const int n = i1 - i0;
                    const float x = static_cast<float>(i0), y = static_cast<float>(jj);
                    uint8_t *px = pixelBase + static_cast<size_t>(jj) * pitch +
                                  static_cast<size_t>(i0) * PixelIo<F>::Size;
                    float *dp = c.depthOn ? depthBase + static_cast<size_t>(jj) * depthPitch + i0
                                          : nullptr;
                    const float xe = static_cast<float>(i1 - 1);
                    // The reciprocal of the number of steps from the first pixel to the last, used
                    // for the colour step: a row of 5 pixels has 4 steps and gives 0.25. Short
                    // rows take it from the table to save a division.
                    const float inv = n <= SPAN_INVERSES ? inverses[n]
                                                         : 1.0f / static_cast<float>(n - 1);
                    alignas(16) float at[4];
                    // The sum must stay grouped as (base + x * dx) + y * dy. Float addition
                    // depends on its order, so another grouping could move a start value by a bit
                    // and break the match with the scalar loops.
                    _mm_store_ps(
                        at, _mm_add_ps(_mm_add_ps(startBase, _mm_mul_ps(_mm_set1_ps(x), startDx)),
                                       _mm_mul_ps(_mm_set1_ps(y), startDy)));
                    const float z = at[0], q = at[1], u = at[2], v = at[3];
                    __m128i colour, step;
                    if (flat) {
                        colour = _mm_setr_epi32(flatColour.b << 16, flatColour.g << 16,
                                                flatColour.r << 16, flatColour.a << 16);
                        step = _mm_setzero_si128();
                    } else {
                        channels.Init(x, xe, y, inv, &colour, &step);
                    }
                    queued[0] = TexRow{px, dp, n, z, q, u, v, colour, step};
                }
                for (int r = 0; r < count; ++r)
                    if (queued[r].n > 0)
                        fastRow(queued[r]);
            }
            // In SSE2 builds a Fast triangle ends its part here, so the Fast branch of the scalar
            // loop below runs only in builds without SSE2.
            continue;
        }
#endif
        for (int j = ja; j < jb; ++j) {
            float y = static_cast<float>(j);
            int i0, i1;
            if (!edges.Span(j, &i0, &i1))
                continue;
            int n = i1 - i0;
            float x = static_cast<float>(i0);
            uint8_t *px = pixelBase + static_cast<size_t>(j) * pitch +
                          static_cast<size_t>(i0) * PixelIo<F>::Size;
            float *dp = c.depthOn ? depthBase + static_cast<size_t>(j) * depthPitch + i0 : nullptr;
            // Colours are evaluated at the centres of the first and last pixel of the row and
            // stepped between the two, so they stay tied to the covered pixels and not to the
            // exact edge crossings.
            const float xe = static_cast<float>(i1 - 1);
            float z = pz.At(x, y), q = pq.At(x, y), u = 0.0f, v = 0.0f;
            if (Tex) {
                u = pu.At(x, y);
                v = pv.At(x, y);
            }
            // A row of one pixel has no step; the zero avoids dividing by n - 1 = 0.
            const float inv = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
            Channel cr{}, cg{}, cb{}, ca{};
            if (!flat) {
                cr.Init(pr.At(x, y), pr.At(xe, y), inv);
                cg.Init(pg.At(x, y), pg.At(xe, y), inv);
                cb.Init(pb.At(x, y), pb.At(xe, y), inv);
                ca.Init(pa.At(x, y), pa.At(xe, y), inv);
            }
            if (!Tex && plainUntextured) {
                // Gouraud or flat colour with a plain tail: the loop below without its branches.
                for (int k = 0; k < n;
                     ++k, px += PixelIo<F>::Size, z += pz.dx, cr.Next(), cg.Next(), cb.Next()) {
                    // The steps of z and the colours sit in the loop header, so a pixel that fails
                    // the test still advances them. The negated form also rejects a comparison
                    // with NaN, which plain z > dp[k] would let through.
                    if (depthLessEqual ? !(z <= dp[k])
                                       : depthTest && !MaskCompare(depthMask, z, dp[k]))
                        continue;
                    if (flat)
                        PixelIo<F>::Write(px, flatColour.r, flatColour.g, flatColour.b);
                    else
                        PixelIo<F>::Write(px, cr.Get(), cg.Get(), cb.Get());
                    if (depthWrite)
                        dp[k] = z;
                    ++written;
                }
                continue;
            }
            // Texture coordinates and q of pixel k are start + k x step, as in the vector span.
            for (int k = 0; k < n; ++k, px += PixelIo<F>::Size, z += pz.dx, cr.Next(), cg.Next(),
                     cb.Next(), ca.Next()) {
                // The depth test comes first to spare hidden pixels the texture work, but depth is
                // stored only after Finish accepts the fragment. A fragment dropped by the colour
                // key or the alpha test therefore leaves the old depth in place.
                if (depthTest && !MaskCompare(depthMask, z, dp[k]))
                    continue;
                Rgba d = flat ? flatColour : Rgba{cr.Get(), cg.Get(), cb.Get(), ca.Get()};
                Rgba o = d;
                float w = 0.0f;
                const float fk = static_cast<float>(k);
                const float qk = q + fk * pq.dx;
                if (Tex) {
                    float tu = u + fk * pu.dx, tv = v + fk * pv.dx;
                    if (Persp) {
                        // The division by q undoes the product made for the planes. If q is 0.5
                        // and the interpolated u x q is 8, then w is 2 and u is 16.
                        w = 1.0f / qk;
                        tu = tu * w;
                        tv = tv * w;
                    }
                    if (Fast) {
                        tu = CutTexel(tu);
                        tv = CutTexel(tv);
                        uint32_t texel;
                        if (Bil) {
                            // The coordinate becomes fixed point with 8 fraction bits, moved back
                            // half a texel because texel centres lie at halves. For tu = 3.75 this
                            // gives 960 - 128 = 832: the left texel is 832 >> 8 = 3 and the weight
                            // of texel 4 is 832 & 255 = 64, one quarter.
                            int fx = QuickFloor(tu * 256.0f - 128.0f);
                            int fy = QuickFloor(tv * 256.0f - 128.0f);
                            uint32_t x0 = static_cast<uint32_t>(fx >> 8),
                                     y0 = static_cast<uint32_t>(fy >> 8);
                            uint32_t ax = fx & 255, ay = fy & 255;
                            // Masking each index after adding 1 makes the neighbour of the last
                            // row or column the first one, and negative indices wrap as well. This
                            // needs power-of-two sizes: with a width of 64, texel 63 blends with
                            // 0, and -1 becomes 63.
                            const uint32_t *r0 = texels + (y0 & hm) * texPitch;
                            const uint32_t *r1 = texels + ((y0 + 1) & hm) * texPitch;
                            uint32_t xa = x0 & wm, xb = (x0 + 1) & wm;
                            texel = Lerp(Lerp(r0[xa] | alphaFill, r0[xb] | alphaFill, ax),
                                         Lerp(r1[xa] | alphaFill, r1[xb] | alphaFill, ax), ay);
                        } else {
                            uint32_t tx = static_cast<uint32_t>(QuickFloor(tu)) & wm;
                            uint32_t ty = static_cast<uint32_t>(QuickFloor(tv)) & hm;
                            texel = texels[ty * texPitch + tx] | alphaFill;
                        }
                        Rgba tc = Unpack(texel);
                        // The fast path has texture times diffuse built in for colour, and for
                        // alpha either the same product or the texture's alpha alone. States that
                        // need another operation have to go through Sample and Combine.
                        o.r = Div255(tc.r * d.r);
                        o.g = Div255(tc.g * d.g);
                        o.b = Div255(tc.b * d.b);
                        o.a = alphaModulate ? Div255(tc.a * d.a) : tc.a;
                    } else {
                        uint32_t texel;
                        if (!Sample(c, Bil, tu, tv, &texel))
                            continue;
                        o = Combine(st, texel, d);
                    }
                }
                // Finish gets the eye depth in w. The perspective texture path has already worked
                // it out; the others divide here, and only when fog will use it.
                if (tail.fog && !(Tex && Persp))
                    w = 1.0f / qk;
                if (!Finish<F>(tail, st, px, o, w))
                    continue;
                if (depthWrite)
                    dp[k] = z;
                ++written;
            }
        }
    }
#if defined(__SSE2__)
    // Draws the rows still waiting in the queue; without this the last few long rows of most
    // triangles would be missing. pending can be above zero only when rowSpan is set, so the call
    // has a valid function.
    if (pending)
        written += rowSpan(fast, steps, pendingRows, pending);
#endif
    *pixels += written;
}

// Turns the run-time state into one FillTriangle instance. Untextured draws share a single one,
// since they have no coordinates to filter or correct; fog still works there because the loop
// derives w from q itself.
template <Format F> FillFn SelectFor(const DrawContext &c, bool bilinear) {
    if (!c.textured)
        return FillTriangle<F, false, false, false, false>;
    bool persp = c.st->perspective;
    if (c.fast) {
        if (bilinear)
            return persp ? FillTriangle<F, true, true, true, true>
                         : FillTriangle<F, true, true, false, true>;
        return persp ? FillTriangle<F, true, false, true, true>
                     : FillTriangle<F, true, false, false, true>;
    }
    if (bilinear)
        return persp ? FillTriangle<F, true, true, true, false>
                     : FillTriangle<F, true, true, false, false>;
    return persp ? FillTriangle<F, true, false, true, false>
                 : FillTriangle<F, true, false, false, false>;
}

// One fragment of a line or a point, through the same pipeline as the spans.
template <Format F>
bool PlotFragment(const DrawContext &c, int x, int y, const ScreenVertex &s, const uint32_t *flat,
                  bool bilinear) {
    const Target &tg = *c.tg;
    const State &st = *c.st;
    // This test is what keeps a line or point inside the target's memory, so it must come before
    // any address is formed from x and y.
    if (x < c.cx0 || x >= c.cx1 || y < c.cy0 || y >= c.cy1)
        return false;
    float *dp = c.depthOn ? tg.depth + static_cast<size_t>(y) * tg.depthPitch + x : nullptr;
    // Depth is held to 0..1 before it is compared, and the same clamped value is stored at the
    // end, so the test and the buffer agree.
    float z = std::min(std::max(s.z, 0.0f), 1.0f);
    if (dp && st.zFunc != CMP_ALWAYS && !MaskCompare(CompareMask(st.zFunc), z, *dp))
        return false;
    // Adding 0.5 before the conversion rounds to nearest, so 127.5 becomes 128, and the clamp then
    // catches values outside 0..255.
    Rgba d =
        flat ? Unpack(*flat)
             : Rgba{Clamp255(static_cast<int>(s.r + 0.5f)), Clamp255(static_cast<int>(s.g + 0.5f)),
                    Clamp255(static_cast<int>(s.b + 0.5f)), Clamp255(static_cast<int>(s.a + 0.5f))};
    Rgba o = d;
    if (c.textured) {
        uint32_t texel;
        if (!Sample(c, bilinear, s.u, s.v, &texel))
            return false;
        o = Combine(st, texel, d);
    }
    uint8_t *px = tg.pixels + static_cast<size_t>(y) * tg.pitch +
                  static_cast<size_t>(x) * PixelIo<F>::Size;
    // A q of zero or less gives a w of 0 in place of a division. As in the spans, a fragment
    // refused by Finish writes no depth and is not counted.
    if (!Finish<F>(c.tail, st, px, o, s.q > 0.0f ? 1.0f / s.q : 0.0f))
        return false;
    if (dp && c.depthWrite)
        *dp = z;
    return true;
}

bool Plot(const DrawContext &c, int x, int y, const ScreenVertex &s, const uint32_t *flat,
          bool bilinear) {
    // Any format other than R5G6B5 is drawn as X8R8G8B8 here, and SelectFill makes the same choice
    // for triangles.
    if (c.tg->format == Format::R5G6B5)
        return PlotFragment<Format::R5G6B5>(c, x, y, s, flat, bilinear);
    return PlotFragment<Format::X8R8G8B8>(c, x, y, s, flat, bilinear);
}

// Rounds to the pixel whose centre is nearest (halves go up).
int NearestPixel(float v) { return FloorToInt(v + 0.5f); }

} // namespace

FillFn SelectFill(const DrawContext &c, bool bilinear) {
    if (c.tg->format == Format::R5G6B5)
        return SelectFor<Format::R5G6B5>(c, bilinear);
    return SelectFor<Format::X8R8G8B8>(c, bilinear);
}

// A line from a to b, the pixel of b left out so that closed outlines draw each corner once.
// Attributes follow the line; texture coordinates through q when perspective is on.
void DrawLine(const DrawContext &c, const ScreenVertex &a, const ScreenVertex &b,
              const uint32_t *flat, bool bilinear, uint64_t *pixels) {
    // Ends far outside the guard band (a clipped cut point that lost its precision) reach 2^30:
    // the steps are worked out in 128 bits.
    const int x0 = NearestPixel(a.x), y0 = NearestPixel(a.y);
    const int x1 = NearestPixel(b.x), y1 = NearestPixel(b.y);
    // n is the longer of the two distances, so every step moves one pixel along the major axis and
    // the line has no gaps: (0, 0) to (10, 4) takes 10 steps, k = 0 to 9. When both ends round to
    // the same pixel nothing is drawn.
    const int64_t n = std::max(std::llabs(int64_t(x1) - x0), std::llabs(int64_t(y1) - y0));
    if (n == 0)
        return;
    // Integer stepping along the major axis keeps the pixels exact.
    auto step = [n](int from, int to, int64_t k) {
        // Computes from + d x k / n rounded to nearest, with halves going away from the start in
        // either direction. From 0 to 4 in 10 steps, k = 3 gives (24 + 10) / 20 = 1 and k = 4
        // gives (32 + 10) / 20 = 2.
        const __int128 d = int64_t(to) - from;
        return int64_t(from) + int64_t((d * k * 2 + (to >= from ? n : -n)) / (2 * __int128(n)));
    };
    // Each coordinate moves one way along the line, so the steps inside the clip rectangle are
    // one run: steps outside it, which would plot nothing, are left out (a line across the guard
    // band has tens of thousands).
    int64_t k0 = 0, k1 = n;
    // Narrows [k0, k1) to the steps whose coordinate lies in [lo, hi), using two binary searches.
    // For a line from -100 to 100 with n = 200 and a clip range of [0, 50), the first search ends
    // at 100 and the second at 150.
    auto keep = [&](int from, int to, int lo, int hi) {
        const bool rising = to >= from;
        auto before = [&](int64_t k) { // step k lies before the run
            const int64_t v = step(from, to, k);
            // On a falling line the run is entered from the high side, so a step is before it
            // while v >= hi and leaves it once v < lo.
            return rising ? v < lo : v >= hi;
        };
        auto within = [&](int64_t k) { // step k lies before the run's end
            const int64_t v = step(from, to, k);
            return rising ? v < hi : v >= lo;
        };
        int64_t lo0 = k0, hi0 = k1;
        while (lo0 < hi0) {
            const int64_t mid = lo0 + (hi0 - lo0) / 2;
            if (before(mid))
                lo0 = mid + 1;
            else
                hi0 = mid;
        }
        // The second search starts where the first one ended, so k1 cannot fall below k0. A line
        // that misses the range altogether ends with k0 == k1 and plots nothing.
        int64_t lo1 = lo0, hi1 = k1;
        while (lo1 < hi1) {
            const int64_t mid = lo1 + (hi1 - lo1) / 2;
            if (within(mid))
                lo1 = mid + 1;
            else
                hi1 = mid;
        }
        k0 = lo0;
        k1 = lo1;
    };
    // The second call searches only the run left by the first, so what remains is inside the
    // rectangle in both x and y.
    keep(x0, x1, c.cx0, c.cx1);
    keep(y0, y1, c.cy0, c.cy1);
    bool persp = c.textured && c.st->perspective;
    for (int64_t k = k0; k < k1; ++k) {
        // t is measured over the whole line and not over the clipped run, so a pixel gets the same
        // depth and colour whichever clip rectangle it is drawn through. Filling a target in bands
        // relies on this.
        float t = static_cast<float>(k) / static_cast<float>(n);
        ScreenVertex s;
        s.z = a.z + (b.z - a.z) * t;
        s.q = a.q + (b.q - a.q) * t;
        s.r = a.r + (b.r - a.r) * t;
        s.g = a.g + (b.g - a.g) * t;
        s.b = a.b + (b.b - a.b) * t;
        s.a = a.a + (b.a - a.a) * t;
        // As in the triangles, u x q and v x q are interpolated and divided by q. From u = 0, q =
        // 1 to u = 10, q = 0.5, the midpoint is 2.5 / 0.75 = 3.33 and not 5. A q of exactly zero
        // falls back to the linear form.
        if (persp && s.q != 0.0f) {
            s.u = (a.u * a.q + (b.u * b.q - a.u * a.q) * t) / s.q;
            s.v = (a.v * a.q + (b.v * b.q - a.v * a.q) * t) / s.q;
        } else {
            s.u = a.u + (b.u - a.u) * t;
            s.v = a.v + (b.v - a.v) * t;
        }
        // Only x and y from step decide the pixel; s.x and s.y are left unset, and PlotFragment
        // does not read them.
        if (Plot(c, int(step(x0, x1, k)), int(step(y0, y1, k)), s, flat, bilinear))
            ++*pixels;
    }
}

void DrawPoint(const DrawContext &c, const ScreenVertex &a, const uint32_t *flat, bool bilinear,
               uint64_t *pixels) {
    // A point is a single pixel whatever its depth, and it is counted only if it passes the clip
    // rectangle and the same tests as a line's fragment.
    if (Plot(c, NearestPixel(a.x), NearestPixel(a.y), a, flat, bilinear))
        ++*pixels;
}

} // namespace raster
