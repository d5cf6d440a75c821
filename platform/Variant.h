// The OLE Automation VARIANT, as far as the system uses it: empty, or a by-reference pointer.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

#include "platform/Status.h"

using VARTYPE = uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BYREF = 0x4000;

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    int32_t lVal;
    int16_t* piVal;  // VT_BYREF | VT_I2
    void* byref;
  };
  VARIANT() : byref(nullptr) {}
};

// Sets the variant to empty without looking at what it held (AfxVariantInit / VariantInit).
void VariantInit(VARIANT* v);
// Frees what the variant owns (nothing for a by-reference value) and sets it to empty.
HRESULT VariantClear(VARIANT* v);
