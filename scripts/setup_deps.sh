#!/bin/sh
# Installs the build tools the project needs when they are missing (as root,
# with apt-get). Sourced by the other scripts. Extra arguments name further
# Debian packages; "aarch64" asks for the AArch64 cross compiler, the user-mode
# emulator and the GoogleTest sources the cross build compiles.
need=""
need_norec=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
[ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
for extra in "$@"; do
  case "$extra" in
    clang) command -v clang++ >/dev/null 2>&1 || need="$need clang" ;;
    aarch64)
      command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || need="$need g++-aarch64-linux-gnu"
      [ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
      # The emulator is called by name; no binfmt registration is wanted.
      command -v qemu-aarch64 >/dev/null 2>&1 || command -v qemu-aarch64-static >/dev/null 2>&1 ||
        need_norec="$need_norec qemu-user" ;;
    *) dpkg -s "$extra" >/dev/null 2>&1 || need="$need $extra" ;;
  esac
done
if [ -n "$need$need_norec" ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "installing:$need$need_norec"
    apt-get update -qq >/dev/null || exit 1
    if [ -n "$need" ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null || exit 1
    fi
    if [ -n "$need_norec" ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need_norec >/dev/null || exit 1
    fi
  else
    echo "missing:$need$need_norec (run as root to install them)" >&2
    exit 1
  fi
fi
