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
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zelmora {

class StopGrace {
 public:
  struct Limits {
    std::chrono::milliseconds network{30000};  // the network waits' deadline
    std::chrono::milliseconds notice_every{5000};
    std::chrono::milliseconds extend_by{20000};  // EXTEND_TIMEOUT_USEC
  };
  // The limits above; tests of the program shorten the network deadline
  // with ZELMORA_TEST_STOP_DEADLINE_MS in its environment.
  static Limits DefaultLimits();

  explicit StopGrace(Limits limits);  // starts the watcher
  ~StopGrace();                       // ends and joins it
  StopGrace(const StopGrace&) = delete;
  StopGrace& operator=(const StopGrace&) = delete;

  // The service thread took a stop, pause or shutdown request: nothing is
  // waiting any more, and later runs have no deadline.
  void Taken();

  // "Finishing the synchronisation run" while a stop waits for the run and
  // systemd has been told so, else empty. Any thread.
  static std::string Notice();

 private:
  void Watch();
  void Check(std::chrono::steady_clock::time_point now);  // lock_ held

  const Limits limits_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool ending_ = false;                                  // guarded by lock_
  uint32_t taken_ = 0;                                   // guarded by lock_
  bool waiting_ = false;                                 // guarded by lock_
  bool noticed_ = false;                                 // guarded by lock_
  std::chrono::steady_clock::time_point next_notice_{};  // guarded by lock_
  std::thread thread_;  // last: it starts with the fields above ready
};

}  // namespace zelmora
