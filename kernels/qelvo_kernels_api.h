// Kernels exported as plain functions (the other kernels are QELVOCore
// methods). No path of the library calls them.
#ifndef QELVO_KERNELS_API_H
#define QELVO_KERNELS_API_H

#include <cstdint>

#include "QELVOTypes.h"

// Marks (mask byte 1) the pixels whose square window of size / 2 pixels
// around them, clamped to the map, spreads by more than threshold and whose
// own value lies in [focus - range, focus + range]; every other mask byte of
// the width x height area becomes 0. Map and mask have pitch width.
QELVO_EXPORT void fg_mark_edges_minmax(const uint8_t* depth, bool* mask, int width, int height, int focus, int size,
                                       int range, int threshold);

// Rebuilds, in place, the image pixels with alpha >= 0.5 by a guided filter
// of the pixels with alpha < 0.5 under the guide (box window length r,
// regulariser eps). All planes have pitch width. A length below 1 is taken
// as 1.
QELVO_EXPORT void fg_inpaint_guided_filter(uint8_t* image, const float* alpha, const uint8_t* guide, int width,
                                           int height, int r, float eps);

// Mean of src over the trailing window of r rows and r columns ending at each
// pixel, cut at the top and left borders and divided by the samples summed.
// A length below 1 is taken as 1.
QELVO_EXPORT void box_filter(const float* src, float* dst, int width, int height, int r);

#endif
