#!/bin/sh
# Checks what the product library exports and what it needs at load time.
set -eu
lib="$1"
fail=0
dyn=$(readelf -d "$lib")
echo "$dyn" | grep -q 'NEEDED.*\[libpernox.platform.so\]' || { echo "libpernox.platform.so is not a needed library"; fail=1; }
echo "$dyn" | grep -q 'SYMBOLIC' && { echo "library is linked -Bsymbolic"; fail=1; }
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
for s in _ZN8ZYNQELVO14CreateInstanceEv _ZN8AppQELVO11GetInstanceEv _ZN9QELVOCore11GetInstanceEv \
         _ZN9QELVOCore4InitEP13QELVOInitInfo _ZN9QELVOCore4MainEP13QELVOProcInfoP15QELVOResultInfo \
         _ZN8AppQELVO4MainEP13QELVOProcInfoP15QELVOResultInfo _ZN9QELVOCore7showLogENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE \
         _ZTV8ZYNQELVO _ZTV8AppQELVO; do
  echo "$syms" | grep -qx "$s" || { echo "missing export: $s"; fail=1; }
done
# The platform calls stay undefined (resolved from the platform library).
undef=$(nm -D --undefined-only "$lib" | awk '{print $2}')
for s in utilLOGD utilPropertyGet utilTraceBegin utilTraceEnd; do
  echo "$syms" | grep -qx "$s" && { echo "platform call $s defined inside the product"; fail=1; }
done
echo "$undef" | grep -qx utilLOGD || { echo "utilLOGD is not imported"; fail=1; }
# Internal helpers stay hidden.
for pat in clip_msg safe_division linear_interp abs_diff_clip sat_i32 kTuningTable; do
  echo "$syms" | grep -q "$pat" && { echo "internal symbol exported: $pat"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "export check passed"
exit "$fail"
