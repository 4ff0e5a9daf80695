// PCRE2 character tables for Windows-1250, built from the system's own case
// table (platform/cp1250.h) instead of a C locale, so that caseless filters
// pair Š/š, Č/č, Ć/ć, Đ/đ, Ž/ž and the other letters of the code page. The
// layout is the 1088 bytes pcre2_maketables() produces. Built once, then
// read-only; any thread.
#pragma once

#include <cstddef>

namespace zelmora {

inline constexpr size_t kPcreTablesLength = 1088;

// The tables, for pcre2_set_character_tables(). Lives for the whole program.
const unsigned char* Cp1250PcreTables();

}  // namespace zelmora
