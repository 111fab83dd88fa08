#!/bin/sh
# Checks what the product library exports and what it needs at load time.
# The host's readelf and nm read the library of any architecture (a cross
# build's too); nothing here runs the library.
#   export_check.sh LIB [REFERENCE]
# With REFERENCE, the product library of another build (another
# architecture), both must export the same symbols of the same kinds.
set -eu
lib="$1"
ref="${2:-}"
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
# Nor do standard-library instantiations.
echo "$syms" | grep -q '^_ZN\?Z\?NSt\|^_ZNKSt' && { echo "standard-library symbols exported"; fail=1; }
if [ -n "$ref" ]; then
  exports() { nm -D --defined-only "$1" | awk '{print $2, $3}' | LC_ALL=C sort; }
  if [ ! -f "$ref" ]; then
    echo "reference library $ref not found"
    fail=1
  else
    mine=$(mktemp)
    theirs=$(mktemp)
    exports "$lib" >"$mine"
    exports "$ref" >"$theirs"
    if ! diff "$theirs" "$mine" >/dev/null; then
      echo "exports differ from $ref (< only there, > only here):"
      diff "$theirs" "$mine" | grep '^[<>]' || true
      fail=1
    else
      echo "exports equal those of $ref ($(wc -l <"$mine") symbols)"
    fi
    rm -f "$mine" "$theirs"
  fi
fi
[ "$fail" -eq 0 ] && echo "export check passed"
exit "$fail"
