// While a stop, pause or shutdown waits for the synchronisation run in
// progress (it is carried out only between runs), a watcher thread keeps
// systemd from killing the service - EXTEND_TIMEOUT_USEC every few seconds,
// and Notice() for the progress reporter, which alone writes the status line
// and puts the notice before the run's progress - and gives the run's
// network waits a deadline, cutting the connection when it has passed, so
// that a stalled or dripping server cannot hold the stop. The run then ends
// as after a lost connection.
//
// Created by the service thread around its poll loop; Taken() is called by
// that thread whenever it takes a stop, pause or shutdown request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/mutex.h"

namespace zelmora {

class StopGrace {
 public:
  // The shipped program's limits; tests shorten them.
  struct Limits {
    std::chrono::milliseconds network{30000};  // the network waits' deadline
    std::chrono::milliseconds notice_every{5000};
    std::chrono::milliseconds extend_by{20000};  // EXTEND_TIMEOUT_USEC
  };

  explicit StopGrace(Limits limits);  // starts the watcher
  ~StopGrace();                       // ends and joins it
  StopGrace(const StopGrace&) = delete;
  StopGrace& operator=(const StopGrace&) = delete;

  // The service thread took a stop, pause or shutdown request: nothing is
  // waiting any more, and later runs have no deadline.
  void Taken() EXCLUDES(lock_);

  // "Finishing the synchronisation run" while a stop waits for the run and
  // systemd has been told so, else empty. Any thread.
  static std::string Notice();

 private:
  void Watch() EXCLUDES(lock_);
  void Check(std::chrono::steady_clock::time_point now) REQUIRES(lock_);

  const Limits limits_;
  Mutex lock_;
  CondVar wake_;
  bool ending_ GUARDED_BY(lock_) = false;
  uint32_t taken_ GUARDED_BY(lock_) = 0;
  bool waiting_ GUARDED_BY(lock_) = false;
  bool noticed_ GUARDED_BY(lock_) = false;
  std::chrono::steady_clock::time_point next_notice_ GUARDED_BY(lock_){};
  std::thread thread_;  // last: it starts with the fields above ready
};

}  // namespace zelmora
