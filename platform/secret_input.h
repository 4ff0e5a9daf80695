// Reading a secret (a password) typed by the person at the terminal, without
// showing it. Main thread of a program run by hand.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// On a terminal: writes the prompt to standard error, reads one line from
// standard input with echo off and restores the terminal. When standard
// input is not a terminal (a script pipes the password in), reads one line
// from it without a prompt. The line end is not part of the result. Raises
// Exception when the input ends before a line.
std::string ReadSecretLine(std::string_view prompt);

}  // namespace zelmora
