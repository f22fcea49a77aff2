#pragma once

// The icons are compared byte for byte, so every multiply and add has to be rounded on its own,
// as written. Fusing a multiply and an add into one instruction (which compilers may do where the
// target has FMA) would round once instead of twice and change some alpha values by one.
// Include this header first in a file that draws icons.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
