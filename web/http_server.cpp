#include "web/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/mutex.h"
#include "platform/socket_owner.h"
#include "platform/socket_wait.h"
#include "web/http_connection.h"
#include "web/http_peer_pacing.h"
#include "web/peer_address.h"

namespace zelmora {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread that has served its connection waits for the next one
// before it ends. Reusing threads spares the cost of creating one for every
// connection; each connection still has a thread of its own while it is
// worked on.
constexpr auto kIdleThreadWait = std::chrono::seconds(2);

// A connection and how far it has come: accepted (neither request nor
// answer), read (request), or decided (answer). Between steps it may wait
// on the server's timer.
struct Job {
  tcp::socket socket;
  std::string peer;                  // the client's address as text
  std::optional<uint32_t> peer_uid;  // owner of a loopback client's socket
  std::string key;                   // PeerKey(peer, peer_uid): whose places it holds
  Clock::time_point connected;
  std::optional<TzeHTTPRequest> request;
  std::optional<std::string> answer;
};

// A connection thread. fd is the descriptor of the socket it works on while
// it has one, -1 between jobs. fd and done are guarded by Impl::lock, which
// a GUARDED_BY here cannot name (no Impl object to hand).
struct Worker {
  std::thread thread;
  int fd = -1;
  bool done = false;
};

}  // namespace

struct TzeHTTPServer::Impl {
  Impl(const Handler& h, const Gate& g, const Limits& l)
      : handler(h),
        gate(g),
        limits(l),
        retry_timer(io),
        wait_timer(io),
        pacing(l.failed_login_pause, l.longest_pause) {}

  const Handler& handler;
  const Gate& gate;
  const Limits limits;  // as at Start
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;  // used on the accept thread
  asio::steady_timer retry_timer;
  asio::steady_timer wait_timer;  // the earliest of `waiting`; accept thread
  std::thread accept_thread;
  TzePeerPacing pacing;

  Mutex lock;
  CondVar work_ready;
  bool stopping GUARDED_BY(lock) = false;
  // Every open socket holds a place of its address; one that is not waiting
  // on the timer holds one of the shared places too.
  int connections GUARDED_BY(lock) = 0;                            // shared places taken
  std::map<std::string, int> places GUARDED_BY(lock);              // by PeerKey; no zero entries
  std::deque<Job> pending GUARDED_BY(lock);                        // ready, not yet taken
  std::multimap<Clock::time_point, Job> waiting GUARDED_BY(lock);  // paced
  int idle GUARDED_BY(lock) = 0;                                   // threads waiting for a job
  std::list<std::unique_ptr<Worker>> workers GUARDED_BY(lock);

  void Accept(tcp::acceptor& acceptor);
  void Launch(Job job) EXCLUDES(lock);
  void Serve(Worker* worker, Job job) EXCLUDES(lock);
  // One step or more of the job; false when it was put to wait (and moved).
  bool Work(Worker* worker, Job& job) EXCLUDES(lock);
  // Puts the job to wait until then; false, with the job left to the caller,
  // when max_waiting connections wait already.
  bool Wait(Worker* worker, Job& job, Clock::time_point until) EXCLUDES(lock);
  void ArmWaitTimer() EXCLUDES(lock);    // accept thread
  void ReleaseWaiting() EXCLUDES(lock);  // accept thread
  // Takes a shared place and one of the peer's; false when either is full.
  // Only root and the program's own user may take the last reserved_places.
  bool TakePlaces(const std::string& key, bool reserved_for_it) EXCLUDES(lock);
  void GiveAddressPlace(const std::string& key) REQUIRES(lock);
  void Finished(const Job& job) EXCLUDES(lock);  // a job's socket was closed
  void ReapFinished() REQUIRES(lock);
  bool Listen(int32_t port, int32_t& bound_port, std::string& error);
};

bool TzeHTTPServer::Impl::Listen(int32_t port, int32_t& bound_port, std::string& error) {
  boost::system::error_code ec;
  auto v4 = std::make_unique<tcp::acceptor>(io);
  v4->open(tcp::v4(), ec);
  if (!ec) v4->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) v4->bind(tcp::endpoint(asio::ip::address_v4::any(), static_cast<uint16_t>(port)), ec);
  if (!ec) v4->listen(limits.listen_backlog, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  bound_port = v4->local_endpoint().port();
  acceptors.push_back(std::move(v4));

  // IPv6 where the system has it; its own socket, so both families listen.
  auto v6 = std::make_unique<tcp::acceptor>(io);
  v6->open(tcp::v6(), ec);
  if (ec) return true;  // no IPv6 on this system
  v6->set_option(asio::ip::v6_only(true), ec);
  if (!ec) v6->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec)
    v6->bind(tcp::endpoint(asio::ip::address_v6::any(), static_cast<uint16_t>(bound_port)), ec);
  if (ec == asio::error::address_family_not_supported ||
      ec == boost::system::errc::address_not_available) {
    return true;
  }
  if (!ec) v6->listen(limits.listen_backlog, ec);
  if (ec) {
    error = ec.message();
    acceptors.clear();
    return false;
  }
  acceptors.push_back(std::move(v6));
  return true;
}

void TzeHTTPServer::Impl::Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      boost::system::error_code address_ec;
      auto endpoint = socket.remote_endpoint(address_ec);
      std::string peer = address_ec ? std::string() : endpoint.address().to_string();
      // A local client is a user: asked of the kernel once, before it is
      // given a place.
      std::optional<uint32_t> uid;
      if (IsLoopbackPeer(peer)) uid = PeerSocketOwner(socket.native_handle());
      std::string key = PeerKey(peer, uid);
      if (TakePlaces(key, uid && IsRootOrProgramUser(*uid))) {
        Launch(Job{std::move(socket), std::move(peer), uid, std::move(key), Clock::now(),
                   std::nullopt, std::nullopt});
      } else {
        RefuseHTTPConnection(socket);
      }
      Accept(acceptor);
      return;
    }
    // Out of descriptors or memory: try again shortly instead of spinning.
    retry_timer.expires_after(std::chrono::milliseconds(50));
    retry_timer.async_wait([this, &acceptor](const boost::system::error_code& wait_ec) {
      if (!wait_ec && acceptor.is_open()) Accept(acceptor);
    });
  });
}

void TzeHTTPServer::Impl::ReapFinished() {
  for (auto it = workers.begin(); it != workers.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}

bool TzeHTTPServer::Impl::TakePlaces(const std::string& key, bool reserved_for_it) {
  MutexLock guard(lock);
  auto held = places.find(key);
  const int shared =
      reserved_for_it ? limits.max_connections : limits.max_connections - limits.reserved_places;
  if (connections >= shared || (held != places.end() && held->second >= limits.max_per_peer)) {
    return false;
  }
  ++connections;
  ++places[key];
  return true;
}

void TzeHTTPServer::Impl::GiveAddressPlace(const std::string& key) {
  auto held = places.find(key);
  if (held != places.end() && --held->second <= 0) places.erase(held);
}

void TzeHTTPServer::Impl::Finished(const Job& job) {
  MutexLock guard(lock);
  --connections;
  GiveAddressPlace(job.key);
}

void TzeHTTPServer::Impl::Launch(Job job) {
  MutexLock guard(lock);
  ReapFinished();
  if (stopping) {
    --connections;
    GiveAddressPlace(job.key);
    return;  // the socket closes here
  }
  if (idle > static_cast<int>(pending.size())) {
    pending.push_back(std::move(job));
    work_ready.NotifyOne();
    return;
  }
  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  w->fd = job.socket.native_handle();
  const std::string key = job.key;  // the job moves into the thread
  try {
    w->thread = std::thread([this, w, j = std::move(job)]() mutable { Serve(w, std::move(j)); });
  } catch (const std::system_error&) {
    --connections;
    GiveAddressPlace(key);
    return;  // no thread to be had: the connection is dropped
  }
  workers.push_back(std::move(worker));
}

bool TzeHTTPServer::Impl::Wait(Worker* worker, Job& job, Clock::time_point until) {
  {
    MutexLock guard(lock);
    if (stopping) {
      worker->fd = -1;
      --connections;
      GiveAddressPlace(job.key);
      return true;  // the job, and its socket, end with the caller's copy
    }
    if (static_cast<int>(waiting.size()) >= limits.max_waiting) return false;
    worker->fd = -1;  // the socket is no longer this thread's
    --connections;    // a waiting job keeps only its address's place
    waiting.emplace(until, std::move(job));
  }
  asio::post(io, [this] { ArmWaitTimer(); });
  return true;
}

void TzeHTTPServer::Impl::ArmWaitTimer() {
  Clock::time_point earliest;
  {
    MutexLock guard(lock);
    if (waiting.empty()) return;
    earliest = waiting.begin()->first;
  }
  // A new expiry cancels the wait before (its handler sees operation_aborted).
  wait_timer.expires_at(earliest);
  wait_timer.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) ReleaseWaiting();
  });
}

void TzeHTTPServer::Impl::ReleaseWaiting() {
  std::vector<Job> due;
  {
    MutexLock guard(lock);
    Clock::time_point now = Clock::now();
    while (!waiting.empty() && waiting.begin()->first <= now) {
      due.push_back(std::move(waiting.begin()->second));
      waiting.erase(waiting.begin());
      // Back to work: a shared place again, even when they are all taken for
      // the moment (at most max_waiting over).
      ++connections;
    }
  }
  for (Job& job : due) Launch(std::move(job));
  ArmWaitTimer();
}

bool TzeHTTPServer::Impl::Work(Worker* worker, Job& job) {
  if (!job.request && !job.answer) {
    TzeHTTPRequest request;
    std::string refusal;
    if (ReadHTTPRequest(job.socket, job.connected, limits, request, refusal)) {
      request.PeerAddress = job.peer;
      request.PeerUid = job.peer_uid;
      request.PeerKey = job.key;
      request.Deadline = job.connected + limits.request_time;
      job.request = std::move(request);
    } else if (!refusal.empty()) {
      job.answer = std::move(refusal);
    } else {
      return true;  // nobody to answer
    }
  }
  // Nothing for an address that is made to wait, neither work nor answer:
  // its requests are not even looked at before then.
  Clock::time_point now = Clock::now();
  Clock::time_point not_before = pacing.NotBefore(job.key);
  if (not_before > now) {
    if (Wait(worker, job, not_before)) return false;
    if (job.request) {
      // No room to wait: turned away unread rather than answered early.
      TzeHTTPResponse busy;
      busy.SetStatus(503, "Service Unavailable");
      job.answer = SerializeResponse(busy, false);
      job.request.reset();
    }
  }
  if (job.request) {
    TzeHTTPResponse response;
    DispatchHTTPRequest(*job.request, gate, handler, response);
    job.answer = SerializeResponse(response, job.request->Method == "HEAD");
    job.request.reset();
    // With no room to wait the refusal goes at once; the address's next
    // requests wait all the same.
    if (response.PacePeer && Wait(worker, job, pacing.Penalize(job.key, Clock::now()))) {
      return false;
    }
  }
  SendHTTPAnswer(job.socket, *job.answer, limits);
  return true;
}

void TzeHTTPServer::Impl::Serve(Worker* worker, Job job) {
  for (;;) {
    if (Work(worker, job)) {
      {
        MutexLock guard(lock);
        worker->fd = -1;  // from here Stop no longer shuts this socket down
      }
      boost::system::error_code ignored;
      job.socket.close(ignored);
      Finished(job);
    }
    MutexLock guard(lock);
    ++idle;
    const Clock::time_point give_up = Clock::now() + kIdleThreadWait;
    while (!stopping && pending.empty()) {
      if (!work_ready.WaitUntil(lock, give_up)) break;
    }
    const bool has_work = stopping || !pending.empty();
    --idle;
    if (!has_work || stopping) {
      worker->done = true;
      return;
    }
    job = std::move(pending.front());
    pending.pop_front();
    worker->fd = job.socket.native_handle();
  }
}

TzeHTTPServer::TzeHTTPServer(Handler handler, Gate gate)
    : TzeHTTPServer(std::move(handler), std::move(gate), Limits{}) {}

TzeHTTPServer::TzeHTTPServer(Handler handler, Gate gate, Limits limits)
    : handler_(std::move(handler)), gate_(std::move(gate)), limits_(limits) {}

TzeHTTPServer::~TzeHTTPServer() { Stop(); }

void TzeHTTPServer::Start() {
  if (active_) return;
  auto impl = std::make_unique<Impl>(handler_, gate_, limits_);
  int32_t port = port_;
  int32_t bound_port = 0;
  std::string error;
  bool listening = false;
  // An ephemeral port is chosen for IPv4; should IPv6 have it taken, pick again.
  for (int attempt = 0; attempt < (port == 0 ? 20 : 1) && !listening; ++attempt) {
    impl->acceptors.clear();
    listening = impl->Listen(port, bound_port, error);
  }
  if (!listening) {
    throw Exception(
        Format("Web poslužitelj ne može slušati na portu %d: %s"_cp1250, {port, error}));
  }
  for (auto& acceptor : impl->acceptors) impl->Accept(*acceptor);
  Impl* raw = impl.get();
  impl->accept_thread = std::thread([raw] { raw->io.run(); });
  impl_ = std::move(impl);
  listening_port_ = bound_port;
  active_ = true;
}

TzeHTTPServer::Connections TzeHTTPServer::CurrentConnections() const {
  if (!impl_) return {};
  MutexLock guard(impl_->lock);
  return {impl_->connections, static_cast<int>(impl_->waiting.size())};
}

void TzeHTTPServer::Stop() {
  if (!impl_) return;
  Impl& impl = *impl_;
  {
    MutexLock guard(impl.lock);
    impl.stopping = true;
  }
  asio::post(impl.io, [&impl] {
    boost::system::error_code ignored;
    for (auto& acceptor : impl.acceptors) acceptor->close(ignored);
    impl.retry_timer.cancel();
    impl.wait_timer.cancel();
    impl.io.stop();
  });
  if (impl.accept_thread.joinable()) impl.accept_thread.join();

  std::list<std::unique_ptr<Worker>> workers;
  {
    MutexLock guard(impl.lock);
    for (auto& w : impl.workers) {
      if (w->fd >= 0) ShutdownSocket(w->fd);
    }
    impl.pending.clear();  // accepted but never served: closed
    impl.waiting.clear();
    impl.work_ready.NotifyAll();
    workers.swap(impl.workers);
  }
  for (auto& w : workers) w->thread.join();
  impl_.reset();
  listening_port_ = 0;
  active_ = false;
}

}  // namespace zelmora
