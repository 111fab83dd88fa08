// The host form of the kernel package's refinement program: what the vision
// processor runs on the device, run on the CPU by the pattern runtime's host
// stand-in (this file is compiled into that library only). It is the
// refinement chain with the package's windows, every mapping under the F1
// fields of the argument block and the up-resize driven by the working
// tables' source positions. The result word is non-zero exactly when the
// inpainting was bypassed because no F2 pixel was marked.
//
// Before it touches anything, the program checks every plane, table and
// block against the size of the memory bound to it and fails the job
// instead of reaching outside one.
#include <cstring>
#include <new>
#include <vector>

#include "offload_format.h"
#include "refinement_chain.h"
#include "xelp_package.h"
#include "xelp_pattern.h"
#include "xelp_program.h"

namespace {

namespace k = qelvo::kernels;
namespace vpu = qelvo::vpu;

// The F2 map lives in the processor's local memory while it is refined.
constexpr uint64_t kMaxF2Pixels = uint64_t{1} << 26;

const XelpProgramArg* find_arg(const XelpProgramArg* args, uint32_t count, const char* name) {
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(args[i].name, name) == 0) return &args[i];
  }
  return nullptr;
}

// A plane of h rows of w bytes at the given row step lies inside size bytes.
bool plane_fits(uint64_t w, uint64_t h, uint64_t stride, uint64_t size) {
  if (w == 0 || h == 0) return true;
  if (h > 1 && stride < w) return false;
  return (h - 1) * stride + w <= size;
}

uint16_t load_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

int32_t run_refine(const XelpProgramArg* args, uint32_t count) {
  const XelpProgramArg* mem[vpu::kArgSlots];
  for (int s = 0; s < vpu::kArgSlots; ++s) {
    mem[s] = find_arg(args, count, vpu::kArgNames[s]);
    if (mem[s] == nullptr) return XELP_ERR_BAD_PACKAGE;
  }
  const XelpProgramArg &in1 = *mem[vpu::kInDepthF1], &in2 = *mem[vpu::kInDepthF2], &out1 = *mem[vpu::kOutF1],
                       &out2 = *mem[vpu::kOutF2], &wrk = *mem[vpu::kWrkBuf], &blk = *mem[vpu::kArgBuf],
                       &cnt = *mem[vpu::kInpaintCount];
  if (blk.size < sizeof(QELVOVPUArgs) || cnt.size < 4 || wrk.size < vpu::kRangeWeightBytes) {
    return XELP_ERR_OUT_OF_RANGE;
  }

  QELVOVPUArgs a;
  std::memcpy(&a, blk.data, sizeof a);
  // The kernels take signed 32-bit sizes and steps.
  for (uint32_t v : {a.f1_width, a.f1_height, a.f2_width, a.f2_height, a.in_f1_stride, a.in_f2_stride,
                     a.out_f1_stride, a.out_f2_stride}) {
    if (v > 0x7fffffffu) return XELP_ERR_OUT_OF_RANGE;
  }
  const uint32_t w1 = a.f1_width, h1 = a.f1_height, w2 = a.f2_width, h2 = a.f2_height;
  if (!plane_fits(w1, h1, a.in_f1_stride, in1.size) || !plane_fits(w1, h1, a.out_f1_stride, out1.size) ||
      !plane_fits(w2, h2, a.in_f2_stride, in2.size) || !plane_fits(w2, h2, a.out_f2_stride, out2.size)) {
    return XELP_ERR_OUT_OF_RANGE;
  }
  const uint64_t n2 = static_cast<uint64_t>(w2) * h2;
  if (n2 > kMaxF2Pixels) return XELP_ERR_OUT_OF_RANGE;

  const vpu::TableLayout t = vpu::table_layout(w1, h1);
  if (t.end > wrk.size) return XELP_ERR_OUT_OF_RANGE;
  if (n2 > 0) {
    for (uint32_t j = 0; j < w1; ++j) {
      if (load_u16(wrk.data + t.x_index + 2 * uint64_t{j}) >= w2) return XELP_ERR_OUT_OF_RANGE;
    }
    for (uint32_t i = 0; i < h1; ++i) {
      if (load_u16(wrk.data + t.y_index + 2 * uint64_t{i}) >= h2) return XELP_ERR_OUT_OF_RANGE;
    }
  }
  uint16_t range_lut[vpu::kRangeWeightBytes];
  for (uint64_t i = 0; i < vpu::kRangeWeightBytes; ++i) range_lut[i] = wrk.data[i];

  // The processor's local memory, on the host.
  std::vector<uint8_t> map, refill, mask;
  std::vector<int32_t> temp;
  try {
    map.assign(n2, 0);
    refill.assign(n2, 0);
    mask.assign(n2, 0);
    temp.assign(n2, 0);
  } catch (const std::bad_alloc&) {
    return XELP_ERR_NO_MEMORY;
  }

  const k::BlurMapFields f{a.bm_focus,       a.bm_single_side, a.bm_gain_bg,    a.bm_gain_fg,
                           a.bm_clear_range, a.bm_max_blur_bg, a.bm_max_blur_fg};
  const k::UrzTables urz{wrk.data + t.x_map, wrk.data + t.y_map, wrk.data + t.x_index, wrk.data + t.y_index};
  const k::ChainPlanes p{in1.data,    a.in_f1_stride, out1.data,   a.out_f1_stride, w1,          h1,
                         in2.data,    a.in_f2_stride, out2.data,   a.out_f2_stride, w2,          h2,
                         map.data(),  refill.data(),  mask.data(), temp.data()};
  const k::ChainSettings s{f,
                           f,
                           static_cast<int32_t>(vpu::kMarkWindow),
                           static_cast<int32_t>(vpu::kJbfWindow),
                           static_cast<int32_t>(a.lpf_sel),
                           static_cast<int32_t>(a.alpha),
                           range_lut,
                           &urz};
  const int32_t marked = k::chain_map_and_mark(p, s);
  if (n2 > 0) k::chain_refine_marked(p, s, marked);

  // Non-zero when the inpainting had nothing to refill: the host then holds
  // the plain mapping for a few frames.
  const uint32_t word = marked == 0 ? 1u : 0u;
  std::memcpy(cnt.data, &word, 4);
  return XELP_OK;
}

}  // namespace

extern "C" {

const XelpProgramEntry xelp_program_table[] = {{kXelpProgramQelvoRefine, run_refine}};
const uint32_t xelp_program_table_size = sizeof xelp_program_table / sizeof xelp_program_table[0];

}  // extern "C"
