// The refinement program of the bokeh library's kernel package, run on the
// host in place of the vision processor. It is the CPU refinement chain with
// an edge-marking window of 5 and a joint-bilateral window of 7, made of the
// library's own kernels: blur mapping of both maps, edge marking, inpainting,
// the 3-tap low-pass, a fresh blur mapping, blending, the masked up-resize
// (driven by the working tables' source coordinates) and the copy into the
// F2 output. The result word says whether the inpainting was bypassed
// because no F2 pixel was marked.
//
// Before it touches anything, the program checks every plane, table and
// block against the size of the memory bound to it and fails the job
// instead of reaching outside one.
#include <cstring>
#include <new>
#include <vector>

#include "kernels.h"
#include "numeric.h"
#include "xelp_package.h"
#include "xelp_pattern.h"
#include "xelp_program.h"

namespace xelp_emu {

namespace {

// Words of the argument block.
enum ArgWord {
  A_W1,
  A_H1,
  A_W2,
  A_H2,
  A_IN_F1_STRIDE,
  A_IN_F2_STRIDE,
  A_OUT_F1_STRIDE,
  A_OUT_F2_STRIDE,
  A_FOCUS,
  A_SINGLE_SIDE,
  A_CLEAR_RANGE,
  A_GAIN_BG,
  A_GAIN_FG,
  A_MAX_BLUR_FG,
  A_MAX_BLUR_BG,
  A_RESERVED,
  A_LPF_SEL,
  A_ALPHA,
  A_WORDS
};

constexpr int32_t kMarkWindow = 5;
constexpr int32_t kJbfWindow = 7;
constexpr float kMarkRatio = 0.5f;
// The F2 map lives in the processor's local memory while it is refined.
constexpr uint64_t kMaxF2Pixels = uint64_t{1} << 26;

const ProgramArg* find_arg(const std::vector<ProgramArg>& args, const char* name) {
  for (const ProgramArg& a : args) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// A plane of h rows of w bytes at the given row step lies inside size bytes.
bool plane_fits(uint64_t w, uint64_t h, uint64_t stride, uint64_t size) {
  if (w == 0 || h == 0) return true;
  if (h > 1 && stride < w) return false;
  return (h - 1) * stride + w <= size;
}

float load_f32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t load_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Masked bilinear up-resize of src (w2 x h2, pitch w2) into dst (w1 x h1 at
// dst_step) from the tables' source positions and indexes: a destination
// pixel is rewritten only when one of its four mask samples is set.
void urz_from_tables(const uint8_t* src, const uint8_t* mask, uint32_t w2, uint32_t h2, uint8_t* dst, uint32_t w1,
                     uint32_t h1, uint32_t dst_step, const uint8_t* x_map, const uint8_t* y_map,
                     const uint8_t* x_index, const uint8_t* y_index) {
  for (uint32_t i = 0; i < h1; ++i) {
    const uint32_t y0 = load_u16(y_index + 2 * static_cast<size_t>(i));
    const uint32_t y1 = y0 + 1 < h2 ? y0 + 1 : h2 - 1;
    const float fy = load_f32(y_map + 4 * static_cast<size_t>(i)) - static_cast<float>(y0);
    const size_t r0 = static_cast<size_t>(y0) * w2;
    const size_t r1 = static_cast<size_t>(y1) * w2;
    uint8_t* out = dst + static_cast<size_t>(i) * dst_step;
    for (uint32_t j = 0; j < w1; ++j) {
      const uint32_t x0 = load_u16(x_index + 2 * static_cast<size_t>(j));
      const uint32_t x1 = x0 + 1 < w2 ? x0 + 1 : w2 - 1;
      if (mask[r0 + x0] != 1 && mask[r0 + x1] != 1 && mask[r1 + x0] != 1 && mask[r1 + x1] != 1) continue;
      const float fx = load_f32(x_map + 4 * static_cast<size_t>(j)) - static_cast<float>(x0);
      const float wtl = (1.0f - fy) * (1.0f - fx);
      const float wtr = (1.0f - fy) * fx;
      const float wbl = fy * (1.0f - fx);
      const float wbr = fy * fx;
      const float tl = wtl * static_cast<float>(src[r0 + x0]);
      const float tr = wtr * static_cast<float>(src[r0 + x1]);
      const float bl = wbl * static_cast<float>(src[r1 + x0]);
      const float br = wbr * static_cast<float>(src[r1 + x1]);
      const float v = (((tl + tr) + bl) + br) + 0.5f;
      int32_t iv = qelvo::sat_i32(v);
      iv = iv > 255 ? 255 : iv;
      iv = iv < 0 ? 0 : iv;
      out[j] = static_cast<uint8_t>(iv);
    }
  }
}

int32_t run_refine(const std::vector<ProgramArg>& args) {
  const ProgramArg* in1 = find_arg(args, "inDepthF1");
  const ProgramArg* in2 = find_arg(args, "inDepthF2");
  const ProgramArg* out1 = find_arg(args, "outF1");
  const ProgramArg* out2 = find_arg(args, "outF2");
  const ProgramArg* wrk = find_arg(args, "wrkBuf");
  const ProgramArg* blk = find_arg(args, "argBuf");
  const ProgramArg* cnt = find_arg(args, "inpaintCount");
  if (!in1 || !in2 || !out1 || !out2 || !wrk || !blk || !cnt) return XELP_ERR_BAD_PACKAGE;
  if (blk->size < 4 * A_WORDS || cnt->size < 4 || wrk->size < 256) return XELP_ERR_OUT_OF_RANGE;

  uint32_t a[A_WORDS];
  std::memcpy(a, blk->data, sizeof a);
  const uint32_t w1 = a[A_W1], h1 = a[A_H1], w2 = a[A_W2], h2 = a[A_H2];
  // The kernels take signed 32-bit sizes and steps.
  for (int i = A_W1; i <= A_OUT_F2_STRIDE; ++i) {
    if (a[i] > 0x7fffffffu) return XELP_ERR_OUT_OF_RANGE;
  }
  if (!plane_fits(w1, h1, a[A_IN_F1_STRIDE], in1->size) || !plane_fits(w1, h1, a[A_OUT_F1_STRIDE], out1->size) ||
      !plane_fits(w2, h2, a[A_IN_F2_STRIDE], in2->size) || !plane_fits(w2, h2, a[A_OUT_F2_STRIDE], out2->size)) {
    return XELP_ERR_OUT_OF_RANGE;
  }
  const uint64_t n2 = static_cast<uint64_t>(w2) * h2;
  if (n2 > kMaxF2Pixels) return XELP_ERR_OUT_OF_RANGE;

  // Working tables: range weights, x map, y map, x index, y index.
  const uint64_t x_map = 256, y_map = 256 + 4 * uint64_t{w1}, x_index = 256 + 4 * (uint64_t{w1} + h1),
                 y_index = 256 + 6 * uint64_t{w1} + 4 * uint64_t{h1}, end = 256 + 6 * (uint64_t{w1} + h1);
  if (end > wrk->size) return XELP_ERR_OUT_OF_RANGE;
  if (n2 > 0) {
    for (uint32_t j = 0; j < w1; ++j) {
      if (load_u16(wrk->data + x_index + 2 * uint64_t{j}) >= w2) return XELP_ERR_OUT_OF_RANGE;
    }
    for (uint32_t i = 0; i < h1; ++i) {
      if (load_u16(wrk->data + y_index + 2 * uint64_t{i}) >= h2) return XELP_ERR_OUT_OF_RANGE;
    }
  }
  uint16_t range_lut[256];
  for (int i = 0; i < 256; ++i) range_lut[i] = wrk->data[i];

  std::vector<uint8_t> buf_a, buf_b, mask;
  std::vector<int32_t> temp;
  try {
    buf_a.assign(n2, 0);
    buf_b.assign(n2, 0);
    mask.assign(n2, 0);
    temp.assign(n2, 0);
  } catch (const std::bad_alloc&) {
    return XELP_ERR_NO_MEMORY;
  }

  qelvo::kernels::BlurMapFields f;
  f.focus = a[A_FOCUS];
  f.single_side = a[A_SINGLE_SIDE];
  f.gain_bg = a[A_GAIN_BG];
  f.gain_fg = a[A_GAIN_FG];
  f.clear_range = a[A_CLEAR_RANGE];
  f.max_blur_bg = a[A_MAX_BLUR_BG];
  f.max_blur_fg = a[A_MAX_BLUR_FG];

  namespace k = qelvo::kernels;
  k::blur_map_plane(in2->data, buf_a.data(), w2, h2, a[A_IN_F2_STRIDE], w2, f);
  k::blur_map_plane(in1->data, out1->data, w1, h1, a[A_IN_F1_STRIDE], a[A_OUT_F1_STRIDE], f);
  int32_t marked = 0;
  if (n2 > 0) {
    marked = k::mark_edges(in2->data, static_cast<ptrdiff_t>(a[A_IN_F2_STRIDE]), mask.data(),
                           static_cast<int32_t>(w2), static_cast<int32_t>(h2), static_cast<int32_t>(f.focus),
                           kMarkWindow, static_cast<int32_t>(f.clear_range), kMarkRatio);
    k::inpaint_joint_bilateral(buf_a.data(), buf_b.data(), mask.data(), in2->data, static_cast<int32_t>(w2),
                               static_cast<int32_t>(h2), static_cast<ptrdiff_t>(a[A_IN_F2_STRIDE]), kJbfWindow,
                               range_lut);
    k::lowpass_3tap(buf_b.data(), buf_a.data(), temp.data(), w2, h2,
                    k::lowpass_3tap_kernel(static_cast<int32_t>(a[A_LPF_SEL])));
    k::blur_map_plane(in2->data, buf_b.data(), w2, h2, a[A_IN_F2_STRIDE], w2, f);
    k::alpha_blend(buf_b.data(), static_cast<int32_t>(w2), buf_a.data(), static_cast<int32_t>(w2),
                   static_cast<int32_t>(w2), static_cast<int32_t>(h2), static_cast<int32_t>(a[A_ALPHA]));
    urz_from_tables(buf_a.data(), mask.data(), w2, h2, out1->data, w1, h1, a[A_OUT_F1_STRIDE], wrk->data + x_map,
                    wrk->data + y_map, wrk->data + x_index, wrk->data + y_index);
    k::copy_plane(buf_a.data(), out2->data, w2, h2, w2, a[A_OUT_F2_STRIDE]);
  }
  // Non-zero when the inpainting had nothing to refill (no F2 pixel marked):
  // the host then holds the plain mapping for a few frames.
  const uint32_t word = marked == 0 ? 1u : 0u;
  std::memcpy(cnt->data, &word, 4);
  return XELP_OK;
}

}  // namespace

bool program_known(uint32_t program) { return program == kXelpProgramQelvoRefine; }

int32_t run_program(uint32_t program, const std::vector<ProgramArg>& args) {
  if (program == kXelpProgramQelvoRefine) return run_refine(args);
  return XELP_ERR_BAD_PACKAGE;
}

}  // namespace xelp_emu
