#pragma once
// The program's version text, CMake's project version: the main window's title, the
// default core version and the reference of version comparisons.
#ifndef HV_PROGRAM_VERSION
#error "HV_PROGRAM_VERSION comes from the build"
#endif
inline constexpr const char* programVersionText = HV_PROGRAM_VERSION;
