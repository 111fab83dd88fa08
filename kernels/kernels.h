// The blur-map image kernels: depth-to-blur mapping, foreground-edge marking,
// foreground inpainting, masked bilinear up-resizers, the binomial low-pass
// and alpha blending. Pure functions on caller memory, no state; the engine's
// exported methods and free functions forward to them, and the emulated
// vision processor runs the same code. Internal: not exported.
//
// Planes are 8-bit, single channel and row-major. A "mask" is one byte per
// pixel holding a bool (0 or 1); the kernels read and write it as bytes so a
// stray byte value is never loaded as a bool.
//
// Geometry guards shared by the strided kernels: a width or height below 1
// writes nothing, and a plane of more than one row whose row step is smaller
// than its width (its rows would overlap and its last row would run past
// height x step bytes) is not touched at all.
#ifndef QELVO_KERNELS_H
#define QELVO_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "QELVOTypes.h"

namespace qelvo {

// Set after the first table build of the four-plane depth-to-blur mapping,
// shared by every engine instance of the process and never cleared by the
// library (tests may reset it).
extern bool bm_lut_built;

namespace kernels {

// ---------------------------------------------------------------------------
// Depth-to-blur mapping

// The seven blur-mapping fields of a pass register record.
struct BlurMapFields {
  uint32_t focus;
  uint32_t single_side;
  uint32_t gain_bg;      // Q5
  uint32_t gain_fg;      // Q5
  uint32_t clear_range;
  uint32_t max_blur_bg;
  uint32_t max_blur_fg;
};

// Blur of one depth value under a register record. Fields are taken as
// 32-bit two's-complement values (focus, clear range) and unsigned gains and
// caps; the caps are first limited to 255. Differences wrap in 32 bits, the
// product wraps as unsigned and is shifted right by 5, the minimum is unsigned.
uint8_t blur_map_value(uint32_t v, const BlurMapFields& f);

// Maps width bytes of each of height rows, each plane at its own row step;
// bytes of a row beyond its width are left alone.
void blur_map_plane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                    uint32_t dst_step, const BlurMapFields& f);

// Blur of one depth value under a parameter record, the side chosen against
// the frame's double focus (v <= focus: background). 32-bit wrapping
// arithmetic, arithmetic shift, unsigned minimum, low 8 bits.
uint8_t blur_map_params_value(uint32_t v, const BOKParams& p, double focus);

// Maps size bytes as one run.
void blur_map_run(const uint8_t* src, uint8_t* dst, uint32_t size, const BOKParams& p, double focus);

// Builds the 256-entry table of the four-plane mapping (signed 32-bit
// wrapping arithmetic, truncating division, low 8 bits of each entry).
void build_bm_lut(uint8_t lut[256], int32_t focus, int32_t clear_range, int32_t gain_bg, int32_t gain_fg,
                  int32_t cap_bg, int32_t cap_fg);

// dst[y * dst_step + x] = lut[src[y * src_step + x]] over width x height.
void apply_lut_plane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                     uint32_t dst_step, const uint8_t lut[256]);

// Copies width bytes of each of height rows.
void copy_plane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                uint32_t dst_step);

// ---------------------------------------------------------------------------
// Foreground-edge marking

// Marks the pixels whose nine sparse samples (rows y-e, y, y+e by columns
// x-e, x, x+e, e = size / 2, clamped to the map) straddle the band
// [focus - range, focus + range] with the centre strictly between their
// extremes and fewer than ratio x 9 of them inside the band. Writes every
// mask byte of the width x height area (pitch width) and returns the number
// of marked pixels.
int32_t mark_edges(const uint8_t* map, ptrdiff_t step, uint8_t* mask, int32_t width, int32_t height,
                   int32_t focus, int32_t size, int32_t range, float ratio);

// The same computed pixel by pixel with every coordinate clamped, the plain
// definition the optimised form is tested against.
int32_t mark_edges_reference(const uint8_t* map, ptrdiff_t step, uint8_t* mask, int32_t width, int32_t height,
                             int32_t focus, int32_t size, int32_t range, float ratio);

// Marks the pixels whose square window (offsets -size/2 .. size/2, clamped)
// spreads by more than threshold and whose own value lies in the band. Map
// and mask have pitch width.
void mark_edges_minmax(const uint8_t* map, uint8_t* mask, int32_t width, int32_t height, int32_t focus,
                       int32_t size, int32_t range, int32_t threshold);

// ---------------------------------------------------------------------------
// Foreground inpainting

// Copies src to dst (pitch width) and refills each marked pixel (bit 0 of its
// mask byte) with the range-weighted mean of the unmarked source samples of
// its clamped (2e+1) x (2e+1) window, e = size / 2; both sums wrap at 16 bits.
void inpaint_joint_bilateral(const uint8_t* src, uint8_t* dst, const uint8_t* mask, const uint8_t* guide,
                             int32_t width, int32_t height, ptrdiff_t guide_step, int32_t size,
                             const uint16_t range_lut[256]);

// Refills, in place, each pixel with alpha > 0 from the upper median of the
// samples of its clamped window whose alpha is exactly 0, blended by alpha.
void inpaint_median(uint8_t* blur, const float* alpha, int32_t width, int32_t height, int32_t size);

// Trailing-window box mean (window rows y-r+1..y, columns x-r+1..x, cut at
// the top and left borders, divided by the samples summed), single precision.
// A window length below 1 is taken as 1.
void box_filter(const float* src, float* dst, int32_t width, int32_t height, int32_t r);

// Masked guided filter: pixels with alpha >= 0.5 are rebuilt from the pixels
// with alpha < 0.5 under the guide. A window length below 1 is taken as 1.
void inpaint_guided_filter(uint8_t* image, const float* alpha, const uint8_t* guide, int32_t width,
                           int32_t height, int32_t r, float eps);

// ---------------------------------------------------------------------------
// Masked bilinear up-resizers. Each rewrites only the destination pixels
// whose four source samples include a set mask entry (byte value 1). The
// destination must not overlap the source or the mask.

enum class UrzKind {
  kFloat,
  kFix8b,
  kFix4b,
  kFix2b,
  kFixY8bX2b,
  kFixY10bX2b,
  kFixY11bX2b,
  kFixY12bX2b,
  kFixY16bX2b,
  kFixDec10,
};

void bilinear_urz(UrzKind kind, const uint8_t* source, const uint8_t* mask, int32_t source_w, int32_t source_h,
                  uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);

// The single-precision member computed pixel by pixel in the plain order of
// its definition; the reference the optimised form is tested against.
void bilinear_urz_float_reference(const uint8_t* source, const uint8_t* mask, int32_t source_w,
                                  int32_t source_h, uint8_t* dest, int32_t dest_w, int32_t dest_h,
                                  int32_t dest_step);

// ---------------------------------------------------------------------------
// Binomial low-pass and alpha blending

// Separable low-pass of img (pitch width) in place through an 8-bit
// temporary, with kernel row tap (0, 1, 2 or negative; 3 and up are refused
// by the caller) of the five taps k. Row 1: horizontal pass into tmp at
// tmp_write_pitch, then vertical from tmp at tmp_read_pitch. Row 2 and the
// general form: vertical into tmp (pitch width), then horizontal.
void lowpass_2d(uint8_t* img, uint8_t* tmp, const int32_t k[5], int32_t tap, int32_t width, int32_t height,
                int32_t tmp_read_pitch, int32_t tmp_write_pitch);

// Bytes of the temporary lowpass_2d touches for these arguments, or -1 when
// its pitches would overlap rows or lie outside the temporary's start.
int64_t lowpass_2d_temp_bytes(int32_t tap, int32_t width, int32_t height, int32_t tmp_read_pitch,
                              int32_t tmp_write_pitch);

// The refinement chain's 3-tap kernels, rows 0 to 4, each summing to 16.
extern const int32_t kLowpass3TapKernels[5][3];

// The row a selector picks: selectors outside 0..4 take the nearest row.
inline const int32_t* lowpass_3tap_kernel(int32_t sel) {
  return kLowpass3TapKernels[sel < 0 ? 0 : (sel > 4 ? 4 : sel)];
}

// Separable 3-tap low-pass of src into dst (both w x h, pitch w), the
// horizontal results kept as int32 in tmp (w x h). Borders repeat the edge
// pixel. The taps must sum to 16 (a row of kLowpass3TapKernels).
void lowpass_3tap(const uint8_t* src, uint8_t* dst, int32_t* tmp, uint32_t w, uint32_t h, const int32_t kern[3]);

// dest = ((64 - alpha) * source + alpha * dest) >> 6, the low 8 bits of the
// 32-bit two's-complement result.
void alpha_blend(const uint8_t* source, int32_t source_step, uint8_t* dest, int32_t dest_step, int32_t width,
                 int32_t height, int32_t alpha);

}  // namespace kernels
}  // namespace qelvo

#endif
