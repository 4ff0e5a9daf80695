// What a poll loop needs from the host it runs in: the stop condition, one
// tick of sleep, and the host's pending work between ticks. Hosts provide the
// real ones; tests drive the loop with a fake that counts ticks instead of
// sleeping. Called only on the loop's thread, except Wake.
#pragma once

namespace zelmora {

class TzeLoopHost {
 public:
  virtual ~TzeLoopHost() = default;
  virtual bool Terminated() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // Handles queued requests or messages without waiting for new ones.
  virtual void HandlePendingWork() = 0;
  // Any thread: ends the Sleep in progress at once, or the next one when
  // none is in progress; a Sleep so ended uses the wake up. A host whose
  // Sleep cannot be woken keeps the default, which does nothing.
  virtual void Wake() {}
  // Forgets a wake that no Sleep has used up yet. Loop thread.
  virtual void DropWake() {}
};

}  // namespace zelmora
