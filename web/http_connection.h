// One HTTP connection of TzeHTTPServer, served on the connection's own
// thread: read one request (within the size and time limits), hand HEAD, GET
// and POST to the handler, write the answer, close. Only the server's
// connection threads call this; the handler must be safe to run on several of
// them at once.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "web/http_server.h"

namespace zelmora {

// Serves the one request of a connected socket and shuts the sending side
// down afterwards. Never raises; network errors end the connection. The
// caller closes the socket.
void ServeHTTPConnection(boost::asio::ip::tcp::socket& socket,
                         const TzeHTTPServer::Handler& handler);

// Answers a parsed request as the server does: HEAD, GET and POST go to the
// handler (its errors become 500 with the message), any other method gets
// 200 "OK" without a body.
void DispatchHTTPRequest(const TzeHTTPRequest& request, const TzeHTTPServer::Handler& handler,
                         TzeHTTPResponse& response);

}  // namespace zelmora
