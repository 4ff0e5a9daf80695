// One client's conversation with the reference server, on the thread that
// serves that client: the greeting (200), then "Hello" (201), "Sync <project>"
// (202, snapshot in, task list out) and "GetFile <project> <path>" (203,
// counted content) until the client closes the connection. Unknown projects,
// unknown commands and refused paths get replies outside 2xx.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

namespace zelmora {

class ProjectStore;
class TcpConnection;

// Receives one log line (UTF-8) of the server.
using ServerLog = std::function<void(const std::string& line)>;
// The present moment, asked at each "Sync": its zone offset gives the
// folder's times. Empty: the system clock (tests fix a season).
using ServerClock = std::function<std::time_t()>;

// How long a client may send nothing, or take nothing of what is sent,
// before it is dropped.
inline constexpr std::chrono::milliseconds kDefaultIdleLimit{60000};

// Serves the connection until the client closes it, stays idle for `idle`
// or the conversation cannot go on (a broken count line, a snapshot that
// does not parse). Never raises.
void ServeClient(const ProjectStore& store, TcpConnection& connection, const ServerLog& log,
                 const ServerClock& now = {}, std::chrono::milliseconds idle = kDefaultIdleLimit);

}  // namespace zelmora
