#pragma once

namespace kelpo::store {
class Store;
}

namespace kelpo::hub {

class Handler;
class UnitOfWork;

// The hub's writer, for the work of a route that declares a writer of its own
// (`Writers::also_its_own`): a backup's copy and its row, a plugin's own keys, each in
// transactions of their own beside the request's. It reaches the handler as its last parameter
// (`Result fn(Context&, OwnWriter)` or `Result fn(Context&, Body, OwnWriter)`), and only the
// frame makes one: the route table refuses a route whose declaration and handler disagree, so
// no other handler can name the writer. Valid for the handler's run.
class OwnWriter {
 public:
  // The store to begin those transactions on. The request's own read connection is given back
  // first, so that they never wait behind it.
  const store::Store& store() const;

 private:
  friend class Handler;
  OwnWriter(const store::Store& store, UnitOfWork& unit) : store_(&store), unit_(&unit) {}

  const store::Store* store_;
  UnitOfWork* unit_;
};

}  // namespace kelpo::hub
