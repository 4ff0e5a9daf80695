// The program's terminal: messages for the person who started a program by
// hand. Text comes in Windows-1250 and is written as UTF-8, one line each.
// Any thread (each line is one write).
#pragma once

#include <string_view>

namespace zelmora {

void WriteStandardOutput(std::string_view line);
void WriteStandardError(std::string_view line);
// True when standard error is a terminal (the program runs in the
// foreground, not under systemd, whose journal would get the line twice).
bool StandardErrorIsTerminal();
// True when standard error is the journal's stream: systemd names it in
// JOURNAL_STREAM ("device:inode") for the services whose output it collects.
// A line for the system log need not be written there again.
bool StandardErrorIsJournal();
// Redraws the one line kept at the bottom of a terminal (carriage return,
// the text, erase to the end of the line; no line feed); empty text clears
// it. Only for a terminal.
void RedrawStandardErrorLine(std::string_view line);

}  // namespace zelmora
