#pragma once
// Whether the program runs under AddressSanitizer: its quarantine keeps freed blocks resident,
// so tests of a flat resident size skip there (its leak check covers those runs instead).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
