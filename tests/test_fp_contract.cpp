// The build must round every floating-point multiply and add on its own:
// results may not change with a compiler that fuses a multiply and an add
// into one instruction (a fused multiply-add, always available on AArch64
// and on x86-64 built for a processor with FMA). Each case below has a
// result that a fused operation changes, so it fails in a build that
// contracts, for the code of this file and for the library's kernels alike.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kernels.h"

namespace {

namespace k = qelvo::kernels;

// Inputs pass through volatile objects so that nothing is folded at compile
// time, where no instruction would be fused.
template <typename T>
T opaque(T v) {
  volatile T x = v;
  return x;
}

template <typename T>
__attribute__((noinline)) T mul_add(T a, T b, T c) {
  return a * b + c;
}

template <typename T>
__attribute__((noinline)) T sub_mul(T a, T b, T c) {
  return c - a * b;
}

// A loop the compiler vectorises, where contraction would use the vector
// multiply-add.
template <typename T>
__attribute__((noinline)) void mul_add_loop(const T* a, const T* b, const T* c, T* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i] + c[i];
}

// a = 1 + 2^-k with k half the precision: a * a = 1 + 2^(1-k) + 2^-2k, whose
// last term is exactly half a unit in the last place of 1 and is lost when
// the product is rounded (to even). Rounded on its own, a * a - (1 + 2^(1-k))
// is therefore 0; fused it is 2^-2k.
template <typename T>
struct Near1 {
  T a, c;
  T fused;
};
template <typename T>
Near1<T> near1(int k) {
  const T a = std::ldexp(T(1), -k) + T(1);
  const T c = std::ldexp(T(1), 1 - k) + T(1);
  return Near1<T>{a, c, std::ldexp(T(1), -2 * k)};
}

template <typename T>
void expect_each_operation_rounded(int k) {
  const Near1<T> n = near1<T>(k);
  // The case discriminates: the exact fused operation gives another result.
  ASSERT_EQ(std::fma(n.a, n.a, -n.c), n.fused);
  ASSERT_NE(n.fused, T(0));

  EXPECT_EQ(mul_add(opaque(n.a), opaque(n.a), opaque(-n.c)), T(0));
  EXPECT_EQ(sub_mul(opaque(n.a), opaque(n.a), opaque(n.c)), T(0));

  constexpr int kLen = 64;
  std::vector<T> a(kLen), b(kLen), c(kLen), out(kLen, T(1));
  for (int i = 0; i < kLen; ++i) {
    a[i] = opaque(n.a);
    b[i] = opaque(n.a);
    c[i] = opaque(-n.c);
  }
  mul_add_loop(a.data(), b.data(), c.data(), out.data(), kLen);
  int fused = 0;
  for (int i = 0; i < kLen; ++i) fused += out[i] != T(0);
  EXPECT_EQ(fused, 0) << "elements of the vectorised loop that differ from 0, the first: " << out[0];
}

TEST(FpContract, SinglePrecisionMultiplyAddIsNotFused) { expect_each_operation_rounded<float>(12); }

TEST(FpContract, DoublePrecisionMultiplyAddIsNotFused) { expect_each_operation_rounded<double>(27); }

// The single-precision up-resizer's first destination row, on sizes that
// are no power-of-two ratio, so that its weights and products are inexact.
// Worked example of the first case: one column, source rows 154 and 205,
// three destination rows. scale_y = float(2/3); fy = scale_y * 0.5 - 0.5 =
// -0.166666657 and 1 - fy = 1.16666663 (in single precision), whose exact
// weighted sum plus 0.5 is 145.999996. Rounded one at a time, the products
// are 179.666656 and -34.1666641, their sum 145.5 and the value 146; a fused
// multiply-add keeps the second product exact, the sum becomes 145.499985
// and the value truncates to 145. The second case is a 2 x 2 source to 2 x 3.
struct UrzCase {
  const char* name;
  int32_t sw, sh, dw, dh;
  std::vector<uint8_t> source;
  std::vector<uint8_t> first_row;  // rounded one operation at a time
};

void PrintTo(const UrzCase& c, std::ostream* os) { *os << c.name; }

class FpContractUrz : public ::testing::TestWithParam<UrzCase> {};

TEST_P(FpContractUrz, FirstRowOfTheFloatUpResizer) {
  const UrzCase& c = GetParam();
  const std::vector<uint8_t> mask(c.source.size(), 1);
  const int32_t step = c.dw + 3;  // bytes past the width stay untouched
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path == 0 ? "bilinear_urz" : "bilinear_urz_float_reference");
    std::vector<uint8_t> dest(static_cast<size_t>(step) * c.dh, 0xA5);
    if (path == 0) {
      k::bilinear_urz(k::UrzKind::kFloat, c.source.data(), mask.data(), c.sw, c.sh, dest.data(), c.dw, c.dh,
                      step);
    } else {
      k::bilinear_urz_float_reference(c.source.data(), mask.data(), c.sw, c.sh, dest.data(), c.dw, c.dh, step);
    }
    for (int32_t j = 0; j < c.dw; ++j) EXPECT_EQ(dest[j], c.first_row[j]) << "column " << j;
    for (int32_t j = c.dw; j < step; ++j) EXPECT_EQ(dest[j], 0xA5) << "column " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FpContractUrz,
                         ::testing::Values(UrzCase{"one_column_two_rows_to_three", 1, 2, 1, 3, {154, 205}, {146}},
                                           UrzCase{"two_by_two_to_two_by_three",
                                                   2,
                                                   2,
                                                   2,
                                                   3,
                                                   {205, 232, 217, 217},
                                                   {203, 235}}),
                         [](const ::testing::TestParamInfo<UrzCase>& info) { return std::string(info.param.name); });

}  // namespace
