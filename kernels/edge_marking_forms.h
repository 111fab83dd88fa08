// The forms of the foreground-edge marking, for kernels/edge_marking*.cpp
// only.
#ifndef QELVO_KERNELS_EDGE_MARKING_FORMS_H
#define QELVO_KERNELS_EDGE_MARKING_FORMS_H

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace qelvo {
namespace kernels {

// A band with 1 <= lo <= hi <= 254, so that every test stays in bytes: a
// sample s lies in it when s - lo, wrapping, is at most span = hi - lo. The
// ratio test is monotonic in the in-band count n and becomes n < nmax.
struct EdgeBand {
  uint8_t lo, span, hi, nmax;
};

// A map to mark: h >= 1 rows of width w >= 1 at the given step, the mask's
// rows of pitch w, the half window size e >= 0.
struct EdgePlane {
  const uint8_t* map;
  ptrdiff_t step;
  uint8_t* mask;
  int32_t w, h;
  int64_t e;
  EdgeBand band;
};

// The map row at y + d, clamped to the map.
inline const uint8_t* edge_row(const EdgePlane& p, int64_t y, int64_t d) {
  const int64_t r = y + d < 0 ? 0 : (y + d > p.h - 1 ? p.h - 1 : y + d);
  return p.map + r * p.step;
}

// Marks every pixel of the plane and returns the number of marks. A form
// takes the whole plane so that the wide ones can overlap one row's work
// with the next one's.
using MarkPlaneFn = uint32_t (*)(const EdgePlane& p);

// The column forms work on words of 64 columns, one bit a column for whether
// samples lie below the band and one for whether they lie above it: the
// AVX-512 form takes them from the minimum and maximum of a window's three
// rows, the NEON and AVX2 forms from each map row once and join the three
// rows' words. A pixel's window reaches below and above the band when its
// three columns x - e, x, x + e hold such bits, which is a shift of the bit
// words; only the pixels that pass that test can be marked. On NEON and
// AVX-512 the words that hold such pixels take the full test; AVX2 counts
// the in-band samples on bit words too, and reads the samples again only to
// compare the centre with the window's extremes. The forms hold half window
// sizes 1 <= e <= kEdgeColumnReach (a word's neighbours cover the window);
// wider windows take the per-sample forms, and e = 0 marks nothing.
constexpr int64_t kEdgeColumnReach = 63;
constexpr int32_t kEdgeWord = 64;

// Words of one row a column form keeps at once (and one on each side).
constexpr int32_t kEdgeChunkWords = 64;

// All ones when the bit is set, else zero: the words past the row's ends,
// which repeat the border column's bit as the clamped samples repeat it.
inline uint64_t edge_repeat(uint64_t bit) { return uint64_t{0} - (bit & 1); }

// The bits of a word's first n columns (1 <= n <= 64), the others repeating
// column n - 1's: the last word of a row.
inline uint64_t edge_fill(uint64_t bits, int32_t n) {
  if (n >= kEdgeWord) return bits;
  const uint64_t keep = (uint64_t{1} << n) - 1;
  return (bits & keep) | (edge_repeat(bits >> (n - 1)) & ~keep);
}

// The OR of the bits at columns x - e, x and x + e for each column x of the
// word w[0], with its neighbours w[-1] and w[1]; 1 <= e <= 63.
inline uint64_t edge_window(const uint64_t* w, int32_t e) {
  return w[0] | (w[0] << e) | (w[-1] >> (kEdgeWord - e)) | (w[0] >> e) | (w[1] << (kEdgeWord - e));
}

// The bits i with from <= i < to, both cut to 0..64.
inline uint64_t edge_bits_between(int64_t from, int64_t to) {
  auto below = [](int64_t n) {
    return n <= 0 ? uint64_t{0} : (n >= kEdgeWord ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
  };
  return below(to) & ~below(from);
}

// Which of three slots holds each of the three map rows of a window, for the
// column forms that take a map row's words once and keep them while the
// windows go e rows apart: a map row is then the lower row of one window,
// the middle of the next and the upper of the one after. Rows is the form's
// class, which gives fill(slot, row) to take the row's words into the slot.
template <typename Rows>
class EdgeRowSlots {
 public:
  // A new chunk of columns: no slot holds anything of it yet.
  void forget() {
    for (int32_t& r : row_) r = -1;
  }

  // The first window of a run: its rows' words, from the slots where they
  // are kept or taken afresh.
  void start_run(const int32_t (&rows)[3]) {
    bool kept[3] = {false, false, false};
    int32_t slot[3] = {-1, -1, -1};
    for (int32_t i = 0; i < 3; ++i) {
      for (int32_t s = 0; s < 3; ++s) {
        if (row_[s] == rows[i]) slot[i] = s, kept[s] = true;
      }
    }
    for (int32_t i = 0; i < 3; ++i) {
      if (slot[i] >= 0) continue;
      int32_t s = 0;
      while (kept[s]) ++s;
      take(s, rows[i]);
      kept[s] = true;
      for (int32_t n = i; n < 3; ++n) {
        if (rows[n] == rows[i]) slot[n] = s;
      }
    }
    upper_ = slot[0], middle_ = slot[1], lower_ = slot[2];
  }

  // The window e rows further down, whose upper and middle rows are the
  // last one's middle and lower rows, its lower row being row.
  void step_down(int32_t row) {
    const int32_t upper = middle_, middle = lower_;
    int32_t lower = middle;
    if (row_[middle] != row) {
      lower = upper != middle ? 3 - upper - middle : (upper == 2 ? 0 : upper + 1);
      take(lower, row);
    }
    upper_ = upper, middle_ = middle, lower_ = lower;
  }

 protected:
  int32_t upper_ = 0, middle_ = 0, lower_ = 0;  // the slots of the window's rows

 private:
  void take(int32_t s, int32_t row) {
    static_cast<Rows*>(this)->fill(s, row);
    row_[s] = row;
  }

  int32_t row_[3] = {-1, -1, -1};  // the map row each slot holds, -1 for none
};

// The plain per-sample marking of columns [xb, xe) of the row whose nine
// samples come from rows a (y - e), b (y) and c (y + e): any e, the outer
// columns clamped. Returns their count. The wide forms hand it the rows too
// narrow for their vectors.
uint32_t mark_columns_plain(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t e, uint8_t* m, int32_t w,
                            int32_t xb, int32_t xe, const EdgeBand& band);

// The same test for the columns x0 + i of the set bits i of bits, one by
// one, where a vector would reach past the row: it writes only their mask
// bytes. Returns their count.
uint32_t mark_bits_plain(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t e, uint8_t* m, int32_t w,
                         int32_t x0, uint64_t bits, const EdgeBand& band);

#if QELVO_X86_FORMS
uint32_t mark_plane_columns_avx2(const EdgePlane& p);
uint32_t mark_plane_columns_avx512(const EdgePlane& p);
#endif
#if QELVO_NEON_FORMS
uint32_t mark_plane_columns_neon(const EdgePlane& p);
#endif

}  // namespace kernels
}  // namespace qelvo

#endif
