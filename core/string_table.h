// The program's string table: the messages that are resources of the program
// rather than literals at the place of use (Windows-1250).
#pragma once

#include "platform/cp1250_literal.h"

namespace zelmora {

inline constexpr const char* SNoZelmoraCImplementation = "Nema implementacije klijentskog servisa";
inline constexpr const char* SRunInProgress = "Sinhronizacija se već izvršava"_cp1250;

}  // namespace zelmora
