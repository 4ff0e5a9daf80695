// Opening an address in the user's default web browser: runs `xdg-open` with
// the address as its single argument, found on PATH, without a shell (the
// address can never become a command). The child inherits no descriptor
// beyond standard input, output and error, so a browser started by it cannot
// keep our sockets open. Any thread.
#pragma once

#include <string>
#include <vector>

namespace zelmora {

// Starts the launcher and returns without waiting for it. False when it could
// not be started. Launchers that ended since the previous call are reaped.
bool OpenInBrowser(const std::string& address);

// Runs `program` (looked up on PATH) with the given arguments, detached in
// the same way. The building block of OpenInBrowser.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace zelmora
