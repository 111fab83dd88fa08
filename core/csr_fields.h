// The blur-mapping fields of a pass's register record, as the mapping
// kernels take them.
#ifndef QELVO_CSR_FIELDS_H
#define QELVO_CSR_FIELDS_H

#include "QELVOCore.h"
#include "kernels.h"

namespace qelvo {

inline kernels::BlurMapFields blur_map_fields(const QELVOCore::bok_csr& r) {
  return kernels::BlurMapFields{r.bm_focus,       r.bm_single_side, r.bm_gain_bg,    r.bm_gain_fg,
                                r.bm_clear_range, r.bm_max_blur_bg, r.bm_max_blur_fg};
}

}  // namespace qelvo

#endif
