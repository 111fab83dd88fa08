#!/bin/sh
# Installs the build into a scratch prefix, then configures, builds and runs
# a small project that finds the library with find_package and links its
# imported target.
#   install_check.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -eu
build=$1
src=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in lib/libpernox.qelvo.so lib/libpernox.platform.so lib/libxelp_pattern_30.so include/ZYNQELVO.h \
  include/QELVOTypes.h lib/cmake/qelvo/qelvoConfig.cmake; do
  [ -e "$scratch/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
cmake -S "$src/tests/install_consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
PERNOX_PROPERTIES="vendor.qelvo.xpu=0" "$scratch/consumer/consumer" 2>/dev/null
