// Internal stage of the boost tables that the frame driver runs.
#ifndef QELVO_BOOST_TABLES_H
#define QELVO_BOOST_TABLES_H

#include "QELVOCore.h"

namespace qelvo {

// Boost tables: built once, then the F0 tables blended toward F1's over the
// digital zoom, with the clear-in-low-pass settings re-interpolated for this
// frame.
void prepare_boost_tables(QELVOCore& core);

}  // namespace qelvo

#endif
