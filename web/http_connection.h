// The steps of one HTTP connection of TzeHTTPServer: read one request
// (within the size and time limits), answer it through the gate and the
// handler, write the answer, close. The server's threads call these; the gate
// and the handler must be safe to run on several of them at once.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "web/http_server.h"

namespace zelmora {

// Reads one request within the size limits and the time limits of
// `limits`, the times counted from `connected`. True with `request` filled; otherwise false with
// `refusal` holding the whole answer to a request that broke a limit or the
// syntax (431, 413, 400), or empty when the client went away or stalled and
// nobody is left to answer. Never raises.
bool ReadHTTPRequest(boost::asio::ip::tcp::socket& socket,
                     std::chrono::steady_clock::time_point connected,
                     const TzeHTTPServer::Limits& limits, TzeHTTPRequest& request,
                     std::string& refusal);

// Answers a parsed request as the server does: the gate first, for every
// method; then HEAD, GET and POST go to the handler and any other method
// gets 200 "OK" without a body. An error of either becomes 500 with the
// message.
void DispatchHTTPRequest(TzeHTTPRequest& request, const TzeHTTPServer::Gate& gate,
                         const TzeHTTPServer::Handler& handler, TzeHTTPResponse& response);

// Writes the answer (within the request time of `limits`), shuts the sending side down and
// reads what the client still sends until it closes. Never raises; the
// caller closes the socket.
void SendHTTPAnswer(boost::asio::ip::tcp::socket& socket, std::string_view answer,
                    const TzeHTTPServer::Limits& limits);

// Turns a connection away at once: 503 "Service Unavailable" without reading
// anything, then closes the socket.
void RefuseHTTPConnection(boost::asio::ip::tcp::socket& socket);

}  // namespace zelmora
