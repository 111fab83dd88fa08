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
# Every operation a caller may link, under its exact signature (a caller
# compiled against its own declarations finds only these names).
interface="
_ZN8ZYNQELVO14CreateInstanceEv _ZN8ZYNQELVOD0Ev _ZN8ZYNQELVOD1Ev
_ZN8ZYNQELVO4InitEP13QELVOInitInfo _ZN8ZYNQELVO4MainEP13QELVOProcInfoP15QELVOResultInfo
_ZN8ZYNQELVO17GetWorkingBufSizeEv _ZN8ZYNQELVO17SetWorkingBufAddrEP15QELVOBufferInfo
_ZTV8ZYNQELVO _ZTI8ZYNQELVO _ZTS8ZYNQELVO
_ZN8AppQELVOC1Ev _ZN8AppQELVOD0Ev _ZN8AppQELVOD1Ev _ZN8AppQELVO11GetInstanceEv
_ZN8AppQELVO15DestroyInstanceEP8ZYNQELVO _ZN8AppQELVO4InitEP13QELVOInitInfo
_ZN8AppQELVO4MainEP13QELVOProcInfoP15QELVOResultInfo _ZN8AppQELVO17GetWorkingBufSizeEv
_ZN8AppQELVO17SetWorkingBufAddrEP15QELVOBufferInfo _ZTV8AppQELVO _ZTI8AppQELVO _ZTS8AppQELVO
_ZN9QELVOCoreC1Ev _ZN9QELVOCoreD1Ev _ZN9QELVOCore11GetInstanceEv _ZN9QELVOCore15DestroyInstanceEPS_
_ZN9QELVOCore4InitEP13QELVOInitInfo _ZN9QELVOCore11SetAdbParamEv _ZN9QELVOCore17GetWorkingBufSizeEv
_ZN9QELVOCore17SetWorkingBufAddrEP15QELVOBufferInfo
_ZN9QELVOCore7showLogENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
_ZN9QELVOCore4MainEP13QELVOProcInfoP15QELVOResultInfo _ZN9QELVOCore15save_lib_statusEv
_ZN9QELVOCore15get_focus_depthERdPKhjiiiiii _ZN9QELVOCore9focus_iirERdS0_dd
_ZN9QELVOCore18ifocus_update_bankEPhiRii _ZN9QELVOCore16ifocus_getMedianEPKhi
_ZN9QELVOCore19ifocus_restore_bankEPh _ZN9QELVOCore13get_histogramEPjPKhi
_ZN9QELVOCore13get_histogramEPjRjPKhiiiiS3_b _Z13histogram_sumPKjRj
_ZN9QELVOCore15calc_zoom_ratioEP13QELVOProcInfoR12BOKZoomRatio
_ZN9QELVOCore22calculate_hw_bm_paramsEi12BOKZoomRatioR9BOKParams
_ZN9QELVOCore15update_bokparamER9BOKParamsNS_8BMParamsE _ZN9QELVOCore20isz_bm_param_convertERNS_8BMParamsE
_ZN9QELVOCore16isz_bm_param_iirERNS_8BMParamsES0_i
_ZN9QELVOCore30calculate_sigmoid_boost_tablesEv _ZN9QELVOCore34calculate_one_sigmoid_boost_tablesEPhddij
_ZN9QELVOCore31calculate_one_gamma_boost_tableEPhdjjjjjddj
_ZN9QELVOCore6qel_voEv _ZN9QELVOCore15set_result_infoEP15QELVOResultInfo _ZN9QELVOCore14set_boost_metaEPjPh
_ZN9QELVOCore12blur_mappingEPhS0_jjjjPNS_7bok_csrE _ZN9QELVOCore12blur_mappingER15QELVOBufferInfoS1_9BOKParams
_ZN9QELVOCore12blur_mappingER15QELVOBufferInfoS1_S1_S1_
_ZN9QELVOCore13fg_mark_edgesEPKhiPbRiiiiiif _Z20fg_mark_edges_minmaxPKhPbiiiiii
_ZN9QELVOCore26fg_inpaint_joint_bilateralEPhS0_PKbPKhiiiiff _ZN9QELVOCore16fg_inpaint_edgesEPhPKfiii
_Z24fg_inpaint_guided_filterPhPKfPKhiiif _Z10box_filterPKfPfiii
_ZN9QELVOCore15fg_bilinear_urzEPKhPKbiiPhiii _ZN9QELVOCore22fg_bilinear_urz_fix_8bEPKhPKbiiPhiii
_ZN9QELVOCore22fg_bilinear_urz_fix_4bEPKhPKbiiPhiii _ZN9QELVOCore22fg_bilinear_urz_fix_2bEPKhPKbiiPhiii
_ZN9QELVOCore27fg_bilinear_urz_fix_y8b_x2bEPKhPKbiiPhiii _ZN9QELVOCore28fg_bilinear_urz_fix_y10b_x2bEPKhPKbiiPhiii
_ZN9QELVOCore28fg_bilinear_urz_fix_y11b_x2bEPKhPKbiiPhiii _ZN9QELVOCore28fg_bilinear_urz_fix_y12b_x2bEPKhPKbiiPhiii
_ZN9QELVOCore28fg_bilinear_urz_fix_y16b_x2bEPKhPKbiiPhiii _ZN9QELVOCore25fg_bilinear_urz_fix_dec10EPKhPKbiiPhiii
_ZN9QELVOCore15LowpassFilter2dEPhS0_iiiii _ZN9QELVOCore14alpha_blendingEPKhiPhiiii
_ZN9QELVOCore10dump_swtagEP13QELVOProcInfoP15QELVOResultInfo _ZN9QELVOCore16write_lib_statusEP15QELVOResultInfo
_ZN9QELVOCore14print_settingsERK13QELVOProcInfo _ZN9QELVOCore13print_resultsEv
_ZN12QELVOCoreVPUC1Ev _ZN12QELVOCoreVPUD1Ev _ZN12QELVOCoreVPU4InitEP13QELVOInitInfo
_ZN12QELVOCoreVPU17SetWorkingBufAddrEP15QELVOBufferInfo _ZN12QELVOCoreVPU17GetWorkingBufSizeEv
_ZN12QELVOCoreVPU4CoreEP13QELVOProcInfoP15QELVOResultInfoP9QELVOCore
qelvoBatch qelvoBatch_len
"
for s in $interface; do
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
