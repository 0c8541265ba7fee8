#pragma once
// Compiler-specific annotations, empty where the compiler lacks them.

// Formats are checked by the C standard's rules on both systems: MinGW's C++
// runtime selects its standard printf family, not the Windows C runtime's.
// Clang knows the C standard's rules as plain printf.
#if defined(__clang__)
#define QZ_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#elif defined(__GNUC__)
#define QZ_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define QZ_PRINTF_FORMAT(format_index, first_arg)
#endif
