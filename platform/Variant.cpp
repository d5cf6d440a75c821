// Portable: the VARIANT operations the system uses (empty and by-reference values own nothing).
#include "platform/Variant.h"

void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->byref = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  const VARTYPE base = v->vt & static_cast<VARTYPE>(~VT_BYREF);
  // A by-reference value points at memory its owner keeps; plain integers own nothing.
  if (base != VT_EMPTY && base != VT_I2 && base != VT_I4) return DISP_E_BADVARTYPE;
  VariantInit(v);
  return S_OK;
}
