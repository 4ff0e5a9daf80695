// Placeholder until the web administration lands: never listens.
#include "web/http_server.h"

namespace zelmora {

struct TzeHTTPServer::Impl {
  bool active = false;
};

TzeHTTPServer::TzeHTTPServer(Handler handler)
    : handler_(std::move(handler)), impl_(std::make_unique<Impl>()) {}
TzeHTTPServer::~TzeHTTPServer() { Stop(); }
void TzeHTTPServer::Start() { impl_->active = true; }
void TzeHTTPServer::Stop() { impl_->active = false; }
bool TzeHTTPServer::Active() const { return impl_->active; }

}  // namespace zelmora
