// Resizing pictures with a Lanczos-3 filter, in two passes spread over the
// thread pool for large pictures.
#include "core/images.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kv {

namespace {

// ---- Lanczos-3 ----

constexpr double kLobes = 3.0;

double lanczos(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// For each target position, the source positions it draws from and their
// weights. When scaling down the kernel is widened by the scale so that every
// source pixel contributes; weights outside the picture are dropped and the
// rest renormalised, so the edges keep their colour.
std::vector<Taps> tapsFor(int srcLen, int dstLen) {
  std::vector<Taps> taps(static_cast<size_t>(dstLen));
  const double scale = static_cast<double>(dstLen) / srcLen;
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = kLobes * stretch;
  for (int i = 0; i < dstLen; ++i) {
    const double center = (i + 0.5) / scale - 0.5;
    int lo = static_cast<int>(std::ceil(center - support));
    int hi = static_cast<int>(std::floor(center + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, srcLen - 1);
    Taps& t = taps[static_cast<size_t>(i)];
    t.first = lo;
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) {
      const double w = lanczos((j - center) / stretch);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (t.weights.empty()) {  // cannot happen for sane sizes; keep one tap
      t.first = std::clamp(static_cast<int>(std::lround(center)), 0, srcLen - 1);
      t.weights.push_back(1.0f);
      sum = 1.0;
    }
    for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return taps;
}

struct RowRange {
  int begin, end;
};

std::vector<RowRange> rowRanges(int rows, int chunk) {
  std::vector<RowRange> r;
  for (int y = 0; y < rows; y += chunk) r.push_back({y, std::min(rows, y + chunk)});
  return r;
}

template <typename Fn>
void forRows(int rows, qint64 work, Fn fn) {
  // Small pictures are not worth a trip through the pool.
  if (work < 2'000'000) {
    fn(RowRange{0, rows});
    return;
  }
  const std::vector<RowRange> ranges = rowRanges(rows, 16);
  QtConcurrent::blockingMap(ranges, [&](const RowRange& r) { fn(r); });
}

inline std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

QImage LanczosResize(const QImage& image, int width, int height) {
  if (image.isNull() || width <= 0 || height <= 0) return {};
  const bool alpha = image.hasAlphaChannel();
  const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  const int sw = src.width(), sh = src.height();
  const std::vector<Taps> xTaps = tapsFor(sw, width);
  const std::vector<Taps> yTaps = tapsFor(sh, height);

  // Horizontal pass: every source row to the target width, in floats
  // (4 channels, B G R A as the pixels lie in memory).
  std::vector<float> mid(static_cast<size_t>(sh) * width * 4);
  const qint64 xWork = static_cast<qint64>(sh) * width * static_cast<qint64>(xTaps.front().weights.size());
  forRows(sh, xWork, [&](RowRange r) {
    for (int y = r.begin; y < r.end; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
      float* out = mid.data() + static_cast<size_t>(y) * width * 4;
      for (int x = 0; x < width; ++x) {
        const Taps& t = xTaps[static_cast<size_t>(x)];
        float b = 0, g = 0, rr = 0, a = 0;
        const QRgb* p = row + t.first;
        for (size_t k = 0; k < t.weights.size(); ++k) {
          const float w = t.weights[k];
          const QRgb c = p[k];
          b += w * qBlue(c);
          g += w * qGreen(c);
          rr += w * qRed(c);
          a += w * qAlpha(c);
        }
        out[x * 4 + 0] = b;
        out[x * 4 + 1] = g;
        out[x * 4 + 2] = rr;
        out[x * 4 + 3] = a;
      }
    }
  });

  // Vertical pass: rows of the middle picture are added whole, which keeps
  // the inner loop running along memory.
  QImage out(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  const qint64 yWork = static_cast<qint64>(height) * width * static_cast<qint64>(yTaps.front().weights.size());
  forRows(height, yWork, [&](RowRange r) {
    std::vector<float> acc(static_cast<size_t>(width) * 4);
    for (int y = r.begin; y < r.end; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const Taps& t = yTaps[static_cast<size_t>(y)];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float w = t.weights[k];
        const float* line = mid.data() + static_cast<size_t>(t.first + static_cast<int>(k)) * width * 4;
        for (size_t i = 0; i < acc.size(); ++i) acc[i] += w * line[i];
      }
      auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < width; ++x) {
        const std::uint8_t a = alpha ? toByte(acc[x * 4 + 3]) : 255;
        // Premultiplied colour never exceeds its alpha.
        const auto ch = [&](int i) { return std::min(toByte(acc[x * 4 + i]), a); };
        dst[x] = qRgba(ch(2), ch(1), ch(0), a);
      }
    }
  });
  return out;
}

}  // namespace kv
