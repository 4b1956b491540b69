#pragma once

// The version the app reports (to analytics); set by the build.
#ifndef LINEHEROES_VERSION
#define LINEHEROES_VERSION "0.0.0"
#endif

inline constexpr const char* kAppVersion = LINEHEROES_VERSION;
