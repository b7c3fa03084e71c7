// What a handler must not be able to write. handler_limits.cmake compiles this file once for each
// FORM: 0, a handler that writes as it should, must compile; every other form must not, and
// each fails with its own message.
#include "hub/api/handler.hpp"
#include "hub/api/router.hpp"
#include "store/store.hpp"

namespace kelpo::hub {

Result probe(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
#if FORM == 0
  KELPO_TRY(tx->query("INSERT INTO t (v) VALUES (1)").execute());
  KELPO_TRY(ctx.store().query("SELECT COUNT(*) FROM t").execute());
  KELPO_TRY(db->query("WITH v AS (SELECT 1) SELECT replace('a', 'a', 'b') FROM v").execute());
  KELPO_TRY(tx->query("UPDATE t SET v = 2 WHERE v = 1").execute());
  KELPO_TRY_ASSIGN(auto snapshot, store::db::Transaction::begin_deferred(*db));
#elif FORM == 1   // committing the request's write
  KELPO_TRY(tx->commit());
#elif FORM == 2   // writing beside the writer, through the handler's read view
  KELPO_TRY(ctx.store().query("INSERT INTO t (v) VALUES (1)").execute());
#elif FORM == 3   // a write transaction of its own on the request's read connection
  KELPO_TRY_ASSIGN(auto own, store::db::Transaction::begin(*db, store::db::Begin::Immediate));
#elif FORM == 4   // the same, with the writer path's key
  KELPO_TRY_ASSIGN(auto own, store::db::Transaction::begin(*db, store::db::WriterKey{}));
#elif FORM == 5   // the hub's writer on a route that declared none
  KELPO_TRY_ASSIGN(auto own, ctx.own_writer().begin());
#elif FORM == 6   // a writer of its own made by the handler
  const auto& writer = OwnWriter(*static_cast<const store::Store*>(nullptr), *ctx.request().unit);
#elif FORM == 7   // casting the handle back to its owner, which commits
  KELPO_TRY(static_cast<store::db::OwnedWriteTransaction*>(tx)->commit());
#elif FORM == 8   // ending the request's write as the frame does
  return ctx.finish(Response::empty(204));
#elif FORM == 9   // the same, through the request's unit
  return ctx.request().unit->finish(Response::empty(204), {});
#elif FORM == 10  // admitting itself past the route's permission
  KELPO_TRY(ctx.admit());
#elif FORM == 11  // ending the request's transaction by a statement
  KELPO_TRY(tx->query("COMMIT").execute());
#elif FORM == 12  // switching its read connection back to writing
  KELPO_TRY(db->execute_batch("PRAGMA query_only = 0"));
#elif FORM == 13  // the raw connection under its read connection
  (void)db->handle();
#elif FORM == 14  // a write led by a common table expression, on its read connection
  KELPO_TRY(db->query("WITH v AS (SELECT 1) INSERT INTO t (v) SELECT * FROM v").execute());
#endif
  return Response::empty(204);
}

// A route that declares a writer of its own, and its handler taking it, compile together.
[[maybe_unused]] Route declared_writer{
    .writers = Writers::also_its_own,
    .handler = [](Context&, OwnWriter) -> Result { return Response::empty(204); }};

}  // namespace kelpo::hub
