// HandleAction: every POST request to the web administration. "Sinhroniziraj"
// requests a run; "Postavi" applies new connection settings and the first
// project's folder and saves the configuration. A POST sent by a page of
// another site (its Origin, or without one its Referer, names another host
// and port than the request's Host) is refused with 403 and changes nothing.
// Runs on an HTTP connection thread; each setting is replaced as a whole
// value through the module's own guarded setters.
#pragma once

namespace zelmora {

class TdmDefaultZelmoraC;
struct TzeHTTPRequest;
struct TzeHTTPResponse;

void HandleAction(TdmDefaultZelmoraC& module, const TzeHTTPRequest& request,
                  TzeHTTPResponse& response);

// True when the request carries neither Origin nor Referer, or the one it
// carries names the same host and port as its Host header.
bool IsSameOriginRequest(const TzeHTTPRequest& request);

}  // namespace zelmora
