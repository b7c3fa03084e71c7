#pragma once

// One way in for a thread's writes. While a seal is closed on a thread, the store's writer
// begins no transaction there (a program fault) except inside that seal's own `open` scope:
// the request frame closes its seal while a route's handler runs, so that the handler's writes
// go through the request's own write, which commits or rolls back with its answer, and no
// transaction of the handler's own making stands under a refusal.
namespace kelpo::store {

class WriteSeal {
 public:
  WriteSeal() = default;
  WriteSeal(const WriteSeal&) = delete;
  WriteSeal& operator=(const WriteSeal&) = delete;

  // A scope in which the seal's state on this thread is set; the earlier state comes back
  // when it ends.
  class Scope {
   public:
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class WriteSeal;
    explicit Scope(const WriteSeal* closed);
    const WriteSeal* earlier_;
  };

  // Closes the seal on this thread while the scope lives (when `closes`; else leaves the
  // thread as it is).
  [[nodiscard]] Scope close(bool closes = true) const;
  // Lets this thread's writer begin while the scope lives (the seal's holder's own write).
  [[nodiscard]] Scope open() const { return Scope(nullptr); }

  // True while a seal is closed, and not opened, on this thread.
  static bool closed_on_this_thread();
};

}  // namespace kelpo::store
