// SPDX-License-Identifier: MIT
#include "ui/raster.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace recomp::ui {

void Image::fill(Color c) {
  const int top = std::clamp(clipTop, 0, h), bottom = std::clamp(clipBottom, top, h);
  const int left = std::clamp(clipLeft, 0, w), right = std::clamp(clipRight, left, w);
  if (left == 0 && right == w) {
    std::fill(px.begin() + ptrdiff_t(top) * w, px.begin() + ptrdiff_t(bottom) * w, pack(c));
    return;
  }
  for (int j = top; j < bottom; j++) std::fill_n(px.begin() + ptrdiff_t(j) * w + left, right - left, pack(c));
}

namespace {

constexpr double kTextGamma = 0.85;

// The share of the pixel span [i, i + 1) that [a, b) covers.
double overlap(int i, double a, double b) { return std::max(0.0, std::min(i + 1.0, b) - std::max(double(i), a)); }

// Rounded half away from zero, as lround does, without its call: v is at
// least 0, and v minus its whole part is exact.
uint32_t weight(double coverage) {
  const double v = std::clamp(coverage, 0.0, 1.0) * 256;
  const uint32_t whole = uint32_t(v);
  return whole + (v - double(whole) >= 0.5 ? 1 : 0);
}

void put(uint32_t& p, uint32_t src, uint32_t a) {
  if (a >= 256) {
    p = src;
  } else if (a > 0) {
    p = blend(p, src, a);
  }
}

void span(uint32_t* p, int n, uint32_t src, uint32_t a) {
  if (n <= 0 || a == 0) return;
  if (a >= 256) {
    std::fill_n(p, n, src);
    return;
  }
  for (int i = 0; i < n; i++) p[i] = blend(p[i], src, a);
}

}  // namespace

void Image::fillRect(float fx, float fy, float fw, float fh, Color c) {
  double x0 = fx, x1 = double(fx) + double(fw), y0 = fy, y1 = double(fy) + double(fh);
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
  x1 = std::min(x1, double(w)), y1 = std::min(y1, double(h));
  if (!(x1 > x0) || !(y1 > y0)) return;  // also catches NaN
  const int i0 = int(std::floor(x0)), i1 = int(std::ceil(x1));  // columns [i0, i1)
  const int j0 = std::max(int(std::floor(y0)), clipTop), j1 = std::min(int(std::ceil(y1)), clipBottom);
  const uint32_t src = pack(c);
  const double ca = c.a / 255.0;
  // Only the first and last column can be partly covered; those between are whole.
  const double cl = overlap(i0, x0, x1), cr = overlap(i1 - 1, x0, x1);
  const int left = std::max(clipLeft, 0), right = std::min(clipRight, w);
  auto within = [&](int i) { return i >= left && i < right; };
  const int m0 = std::max(i0 + 1, left), m1 = std::min(i1 - 1, right);  // the whole columns within the clip
  for (int j = j0; j < j1; j++) {
    const double cy = overlap(j, y0, y1) * ca;
    uint32_t* row = px.data() + size_t(j) * size_t(w);
    if (within(i0)) put(row[i0], src, weight(cl * cy));
    if (i1 - 1 > i0) {
      span(row + m0, m1 - m0, src, weight(cy));
      if (within(i1 - 1)) put(row[i1 - 1], src, weight(cr * cy));
    }
  }
}

void Image::fillCircle(float fcx, float fcy, float fr, Color c) {
  const double cx = fcx, cy = fcy, r = fr;
  if (!(r > 0)) return;
  const double ro = r + 0.5, ri = r - 0.5;
  // Wholly left or right of the clip's columns: nothing to draw.
  if (cx + ro <= std::max(0, clipLeft) || cx - ro >= std::min(w, clipRight)) return;
  const int j0 = std::max({0, clipTop, int(std::floor(cy - ro))});
  const int j1 = std::min({h, clipBottom, int(std::ceil(cy + ro))});
  const uint32_t src = pack(c);
  const double ca = c.a / 255.0;
  const uint32_t full = weight(ca);
  for (int j = j0; j < j1; j++) {
    const double dy = j + 0.5 - cy;
    const double o2 = ro * ro - dy * dy;
    if (o2 <= 0) continue;
    const double xo = std::sqrt(o2);
    // Columns whose centre lies within xo of cx (and within the clip);
    // those within xi are whole.
    const int a = std::max({0, clipLeft, int(std::floor(cx - xo - 0.5))});
    const int b = std::min({w - 1, clipRight - 1, int(std::ceil(cx + xo - 0.5))});
    int fa = b + 1, fb = b;  // whole columns [fa, fb]; empty unless set below
    if (ri > 0 && ri * ri - dy * dy >= 0) {
      const double xi = std::sqrt(ri * ri - dy * dy);
      fa = std::max(a, int(std::ceil(cx - xi - 0.5)));
      fb = std::min(b, int(std::floor(cx + xi - 0.5)));
    }
    uint32_t* row = px.data() + size_t(j) * size_t(w);
    for (int i = a; i <= b; i++) {
      if (i == fa && fa <= fb) {
        span(row + fa, fb - fa + 1, src, full);
        i = fb;
        continue;
      }
      const double dx = i + 0.5 - cx, d = std::sqrt(dx * dx + dy * dy);
      put(row[i], src, weight((ro - d)) * full >> 8);
    }
  }
}

void Image::fillRoundRing(float fx, float fy, float fw, float fh, float fr, float ft, Color c) {
  const double t = ft;
  if (!(fw > 0) || !(fh > 0) || !(t > 0)) return;
  const double hx = fw / 2.0, hy = fh / 2.0, cx = fx + hx, cy = fy + hy;
  const double r = std::clamp(double(fr), 0.0, std::min(hx, hy));
  const int i0 = std::max({0, clipLeft, int(std::floor(fx - t - 1))});
  const int i1 = std::min({w, clipRight, int(std::ceil(double(fx) + fw + t + 1))});
  const int j0 = std::max({0, clipTop, int(std::floor(fy - t - 1))});
  const int j1 = std::min({h, clipBottom, int(std::ceil(double(fy) + fh + t + 1))});
  const uint32_t src = pack(c);
  const double ca = c.a / 255.0;
  for (int j = j0; j < j1; j++) {
    uint32_t* row = px.data() + size_t(j) * size_t(w);
    const double qy = std::abs(j + 0.5 - cy) - (hy - r);
    for (int i = i0; i < i1; i++) {
      const double qx = std::abs(i + 0.5 - cx) - (hx - r);
      // The signed distance to the rectangle's rounded edge, negative inside.
      const double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
      const double cover = std::clamp(t + 0.5 - d, 0.0, 1.0) - std::clamp(0.5 - d, 0.0, 1.0);
      put(row[i], src, weight(cover * ca));
    }
  }
}

void Image::blendMask(const uint8_t* mask, int mw, int mh, int stride, int x, int y, Color c, const uint16_t* lut) {
  const int top = std::max(clipTop, 0), bottom = std::min(clipBottom, h);
  const int left = std::max(clipLeft, 0), right = std::min(clipRight, w);
  const int sx0 = std::max(0, left - x), sy0 = std::max(0, top - y);
  const int sx1 = std::min(mw, right - x), sy1 = std::min(mh, bottom - y);
  const uint32_t src = pack(c);
  for (int sy = sy0; sy < sy1; sy++) {
    const uint8_t* m = mask + size_t(sy) * size_t(stride);
    uint32_t* row = px.data() + size_t(y + sy) * size_t(w) + size_t(x);
    for (int sx = sx0; sx < sx1; sx++) {
      if (m[sx]) put(row[sx], src, lut[m[sx]]);
    }
  }
}

void coverageLut(uint8_t a, uint16_t out[256]) {
  // Unhinted stems spread over two columns and look washed out next to
  // hinted text; lifting partial coverage a little restores their weight.
  static const auto curve = [] {
    std::array<double, 256> t{};
    for (int v = 0; v < 256; v++) t[size_t(v)] = std::pow(v / 255.0, kTextGamma);
    return t;
  }();
  for (int v = 0; v < 256; v++) out[v] = uint16_t(std::lround(curve[size_t(v)] * a / 255.0 * 256));
}

}  // namespace recomp::ui
