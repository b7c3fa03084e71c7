// The hub's whole API document against the operations it promises: one row per operation with
// its id, method and path, tag, security, texts, parameters, request body and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "hub/api/openapi/document.hpp"
#include "hub/routes/route_table.hpp"

namespace kelpo::hub::openapi {
namespace {

using core::json::Json;

// Who may call: no scheme, the device token alone, both together, or either of the last two.
enum class Sec { none, device, both, either };

struct Param {
  std::string name;
  std::string in;
  bool required = false;
  std::string description;
  std::string schema;  // compact JSON
};

// `schema`: "-" for no content, `Name` for a reference, `[Name]` for an array of references,
// `Name|null` for a reference or null, otherwise the compact JSON of an inline schema; a media
// type other than JSON stands before it with a colon.
struct Answer {
  int status = 200;
  std::string description;
  std::string schema = "-";
};

struct Expected {
  std::string id;
  std::string method;
  std::string path;
  std::string tag;
  Sec security = Sec::both;
  std::string summary;
  std::vector<Param> params;
  std::string body;  // "" none; "?..." an optional body; otherwise as an answer's schema
  std::vector<Answer> responses;
  // The permission the route declares, followed by `?` when a manager's approval may stand in
  // for it; empty: none.
  std::string permission = {};
};

constexpr std::string_view kAnyRequest =
    "Unique per logical request. The UI client adds one automatically; pass your own to retry "
    "safely.";

Param path(std::string name, std::string description = {}) {
  return {std::move(name), "path", true, std::move(description), R"({"type":"string"})"};
}
// The key the idempotency layer requires on every guarded POST.
Param key(std::string_view description = kAnyRequest) {
  return {"Idempotency-Key", "header", true, std::string(description),
          R"({"type":"string","minLength":1,"maxLength":128})"};
}
Param override_for(std::string description) {
  return {"X-Override-Token", "header", false, std::move(description),
          R"({"type":["string","null"]})"};
}
Param query_param(std::string name, std::string schema, std::string description = {},
                  bool required = false) {
  return {std::move(name), "query", required, std::move(description), std::move(schema)};
}
constexpr std::string_view kInt64 = R"({"type":"integer","format":"int64"})";
Param from() {
  return query_param("from", std::string(kInt64), "Start, Unix ms (inclusive).", true);
}
Param to() { return query_param("to", std::string(kInt64), "End, Unix ms (exclusive).", true); }

Answer ok(int status, std::string schema, std::string description = {}) {
  return {status, std::move(description), std::move(schema)};
}
Answer empty(int status, std::string description = {}) {
  return {status, std::move(description), "-"};
}
Answer err(int status, std::string description = {}) {
  return {status, std::move(description), "ErrorBody"};
}
// Every route that checks or hashes a PIN may find the hashing queue full.
Answer busy() {
  return err(503, "`busy` while the PIN hashing queue is full; `details.retryAfterMs`");
}

// Where the hub's behaviour goes past the texts first written for an operation, its row follows
// the behaviour: every guarded POST requires its `Idempotency-Key` (the layer refuses a POST
// without one), and a POST whose answer is a live secret (a pairing code, a plugin's link code) is
// not guarded, since a stored answer would keep and replay the secret; the security is what the
// route's access demands (a station screen without a staff session may also read the menu, product
// photos and the work areas); a route that checks or hashes a PIN may answer 503 `busy`, and the
// tablet's three manager-PIN routes share one lockout (429); the audit and movement lists take
// `beforeId` to page inside one millisecond; a product whose recipe has no live size is not
// duplicated (422).
const std::vector<Expected>& expected_operations() {
  static const std::vector<Expected> ops = {
      {"getHealth",
       "get",
       "/health",
       "system",
       Sec::none,
       "Liveness and version info. Public (no device token).",
       {},
       "",
       {ok(200, "Health", "The hub is up"), err(500, "Database error")}},
      {"getSetup",
       "get",
       "/setup",
       "setup",
       Sec::device,
       "Whether first-run setup has been completed.",
       {},
       "",
       {ok(200, "SetupStatus")}},
      {"completeSetup",
       "post",
       "/setup",
       "setup",
       Sec::device,
       "Creates the restaurant, its tax rates and the owner account. Only once.",
       {key()},
       "SetupInput",
       {ok(201, "Location"), err(409, "`already_set_up`"),
        err(422, "`validation_failed`; `details.fields` lists each problem"), busy()}},
      {"getStaffDirectory",
       "get",
       "/staff/directory",
       "sessions",
       Sec::device,
       "Active staff for the lock screen (device token only, no staff session).",
       {},
       "",
       {ok(200, "[StaffTile]")}},
      {"signIn",
       "post",
       "/sessions",
       "sessions",
       Sec::device,
       "Signs a staff member in with their PIN. Five wrong PINs lock that person\nout for a "
       "minute.",
       {},
       "SignIn",
       {ok(201, "NewSession"), err(401, "`invalid_pin`"),
        err(429, "`too_many_attempts`; `details.retryAfterMs`"), busy()}},
      {"openScreenSession",
       "post",
       "/sessions/screen",
       "sessions",
       Sec::both,
       "A session of its own for a work-area window (one monitor per area on the\nsame computer, "
       "docs/design/station-screens.md). The signed-in person must\nbe able to use area screens; "
       "the new session outlives the register being\nlocked, which revokes only the register's "
       "own session.",
       {},
       "ScreenSession",
       {ok(201, "NewSession"), err(401, "`staff_session_required`"),
        err(403, "`forbidden` without `use_kitchen`")},
       "use_kitchen"},
      {"getCurrentSession",
       "get",
       "/sessions/current",
       "sessions",
       Sec::both,
       "The signed-in staff member and their permissions.",
       {},
       "",
       {ok(200, "SessionInfo"), err(401, "`staff_session_required`")}},
      {"signOut",
       "delete",
       "/sessions/current",
       "sessions",
       Sec::both,
       "Signs out (locks the register).",
       {},
       "",
       {empty(204)}},
      {"listStaff",
       "get",
       "/staff",
       "staff",
       Sec::both,
       "",
       {},
       "",
       {ok(200, "[Staff]")},
       "manage_staff"},
      {"createStaff",
       "post",
       "/staff",
       "staff",
       Sec::both,
       "",
       {key()},
       "NewStaffInput",
       {ok(201, "Staff"), err(403), err(422), busy()},
       "manage_staff"},
      {"updateStaff",
       "patch",
       "/staff/{id}",
       "staff",
       Sec::both,
       "",
       {path("id")},
       "StaffPatch",
       {ok(200, "Staff"), err(403), err(404), err(409, "`last_owner`"), err(422), busy()},
       "manage_staff"},
      {"archiveStaff",
       "delete",
       "/staff/{id}",
       "staff",
       Sec::both,
       "Removes a staff member (kept in history).",
       {path("id")},
       "",
       {empty(204), err(403), err(404), err(409, "`last_owner`")},
       "manage_staff"},
      {"requestOverride",
       "post",
       "/overrides",
       "audit",
       Sec::both,
       "A manager approves one action the signed-in staff member's role can't do.",
       {},
       "OverrideRequest",
       {ok(201, "OverrideGrant"), err(401, "`invalid_pin`"),
        err(403, "`approver_lacks_permission`"), err(429, "`too_many_attempts`"), busy()}},
      {"openDrawer",
       "post",
       "/drawer/open",
       "audit",
       Sec::both,
       "Opens the cash drawer without a sale (\"no sale\"). Audited; cashiers need\na manager "
       "override. Kicks the drawer through the printer marked \"opens drawer\".",
       {key(), override_for("Manager approval from POST /overrides")},
       "OpenDrawer",
       {empty(204), err(403, "`forbidden` with `details.overridable`"),
        err(503, "`printer_error`: logged, but the drawer's printer didn't respond")},
       "open_drawer?"},
      {"listAudit",
       "get",
       "/audit",
       "audit",
       Sec::both,
       "Audit log, newest first.",
       {query_param("before", std::string(kInt64),
                    "`createdAt` of the last entry already shown (for the next page)."),
        query_param("limit", std::string(kInt64), "1-200, default 50."),
        query_param("beforeId", R"({"type":"string"})",
                    "`id` of the last entry already shown; with `before`, the next page goes on "
                    "inside that entry's millisecond.")},
       "",
       {ok(200, "[AuditEntry]")},
       "view_reports"},
      {"getMenu",
       "get",
       "/menu",
       "menu",
       Sec::either,
       "The full menu for the register (any signed-in staff).",
       {},
       "",
       {ok(200, "Menu")}},
      {"quoteOrder",
       "post",
       "/orders/quote",
       "orders",
       Sec::both,
       "Prices a cart without saving anything (the register's live total).",
       {},
       "QuoteInput",
       {ok(200, "Quote"),
        err(422,
            "`validation_failed` with `lines.N.field` codes: unknown, unavailable, too_few, "
            "too_many, not_removable, \u2026")},
       "take_orders"},
      {"createOrder",
       "post",
       "/orders",
       "orders",
       Sec::both,
       "Saves a new open order (also how an order is \"held\").",
       {key("Unique per order; retries return the same order")},
       "OrderInput",
       {ok(201, "Order"), err(409, "`table_occupied`"), err(422)},
       "take_orders"},
      {"updateOrder",
       "put",
       "/orders/{id}",
       "orders",
       Sec::both,
       "Replaces an open order's details and unsent lines. List sent lines by\n`itemId` to keep "
       "them; they can't be changed (void them instead).",
       {path("id")},
       "OrderInput",
       {ok(200, "Order"), err(404),
        err(409,
            "`order_not_open`, `table_occupied`, `sent_item_missing` (sent or paid lines) or "
            "`below_paid`"),
        err(422)},
       "take_orders"},
      {"getOrder",
       "get",
       "/orders/{id}",
       "orders",
       Sec::both,
       "",
       {path("id")},
       "",
       {ok(200, "Order"), err(404)}},
      {"listOrders",
       "get",
       "/orders",
       "orders",
       Sec::both,
       "Orders newest first (e.g. `?status=open` for held orders and tabs).",
       {query_param("status", R"({"$ref":"#/components/schemas/OrderStatus"})"),
        query_param("limit", std::string(kInt64), "1-200, default 50.")},
       "",
       {ok(200, "[OrderSummary]")}},
      {"mergeOrder",
       "post",
       "/orders/{id}/merge",
       "orders",
       Sec::both,
       "Merges tables: every line of `fromOrderId` (sent or not, with its kitchen\nstate) moves "
       "into this order, and `fromOrderId` closes as `merged`,\nfreeing its table.",
       {path("id", "The order that keeps the lines"), key()},
       "MergeInput",
       {ok(200, "Order", "This order, with the moved lines"), err(404),
        err(409,
            "`order_not_open`, `order_has_payments` or `order_has_discount` (about "
            "`fromOrderId`)"),
        err(422, "`fromOrderId: same_order`")},
       "take_orders"},
      {"sendOrder",
       "post",
       "/orders/{id}/send",
       "orders",
       Sec::both,
       "Sends unsent items to the kitchen. Deducts stock now if the owner chose\n\"sent to "
       "kitchen\", applying the stock policy: `warn` \u2192 409\n`insufficient_stock` until "
       "`confirmLowStock`; `block` \u2192 403 (overridable\nwith a manager's "
       "`sell_out_of_stock` approval).",
       {path("id"), key(), override_for("Manager approval for `sell_out_of_stock`")},
       "SendInput",
       {ok(200, "SendResult"), err(404),
        err(403, "`forbidden` (blocked by stock; `details.shortages`, `details.overridable`)"),
        err(409,
            "`insufficient_stock` (`details.shortages`), `nothing_to_send` or `order_not_open`")},
       "take_orders"},
      {"payOrder",
       "post",
       "/orders/{id}/payments",
       "orders",
       Sec::both,
       "Takes a payment toward an open order: cash (change from `tenderedCents`)\nor card "
       "(recorded manually). Split by amount (`amountCents`), by item\n(`itemIds`), or pay the "
       "whole balance (neither). The payment that settles\nthe balance closes the order: unsent "
       "lines go to the kitchen and stock is\ndeducted for anything not deducted yet, under the "
       "stock policy (see\n`POST /orders/{id}/send`).",
       {path("id"), key("Unique per tender; retries return the same payment"),
        override_for("Manager approval for `sell_out_of_stock`")},
       "PaymentInput",
       {ok(201, "PaymentResult"),
        err(403, "`forbidden` (role, or blocked by stock with `details.shortages`)"),
        err(409,
            "`no_open_shift`, `overpayment` (`details.balanceCents`), `item_already_paid`, "
            "`insufficient_stock` or `order_not_open`"),
        err(422,
            "`validation_failed`: amountCents, tipCents, tenderedCents (`too_low`, "
            "`card_mismatch`), itemIds, reference")},
       "take_payments"},
      {"discountOrder",
       "post",
       "/orders/{id}/discounts",
       "orders",
       Sec::both,
       "Sets (or with `value: 0`, removes) a discount on the order or one item.\nAmounts are "
       "recomputed whenever the order changes.",
       {path("id"), key(), override_for("Manager approval for `apply_discounts`")},
       "DiscountInput",
       {ok(200, "Order"), err(403, "`forbidden` (overridable)"),
        err(409, "`order_not_open` or `below_paid`"), err(422)},
       "apply_discounts?"},
      {"voidItem",
       "post",
       "/orders/{id}/items/{itemId}/void",
       "orders",
       Sec::both,
       "Voids one item (sent items too). Not made \u2192 its stock comes back; made \u2192\nit "
       "counts as waste. Paid items must be refunded instead.",
       {path("id"), path("itemId"), key(), override_for("Manager approval for `void_items`")},
       "VoidInput",
       {ok(200, "Order"), err(403, "`forbidden` (overridable)"),
        err(409, "`order_not_open`, `item_already_paid` or `below_paid`"),
        err(422, "`reason` required; `wasMade` required when the owner chose \"ask\"")},
       "void_items?"},
      {"voidOrder",
       "post",
       "/orders/{id}/void",
       "orders",
       Sec::both,
       "Voids a whole open order without payments (refund those first).",
       {path("id"), key(), override_for("Manager approval for `void_items`")},
       "VoidInput",
       {ok(200, "Order"), err(403, "`forbidden` (overridable)"),
        err(409, "`order_not_open` or `order_has_payments`"), err(422)},
       "void_items?"},
      {"refundPayment",
       "post",
       "/payments/{id}/refunds",
       "orders",
       Sec::both,
       "Refunds (part of) a payment. Lowers what the order has been paid; stock\nis untouched.",
       {path("id"), key("Unique per refund"), override_for("Manager approval for `refund`")},
       "RefundInput",
       {ok(201, "RefundResult"), err(403, "`forbidden` (overridable)"), err(404),
        err(409, "`no_open_shift` or `refund_too_large` (`details.refundableCents`)"), err(422)},
       "refund?"},
      {"printReceipt",
       "post",
       "/orders/{id}/receipt",
       "printers",
       Sec::both,
       "Prints the bill (open order; marks the table \"bill printed\") or a copy of\nthe receipt "
       "(closed order).",
       {path("id"), key()},
       "",
       {empty(204), err(404), err(409, "`no_receipt_printer`"), err(503, "`printer_error`")},
       "take_orders"},
      {"listPrinters",
       "get",
       "/printers",
       "printers",
       Sec::both,
       "Printers and their kitchen routing.",
       {},
       "",
       {ok(200, "[Printer]")}},
      {"createPrinter",
       "post",
       "/printers",
       "printers",
       Sec::both,
       "Adds a printer. Only one printer is the receipt printer and only one opens\nthe drawer; "
       "setting either moves it here.",
       {key()},
       "PrinterInput",
       {ok(201, "Printer"), err(422)},
       "manage_settings"},
      {"updatePrinter",
       "put",
       "/printers/{id}",
       "printers",
       Sec::both,
       "",
       {path("id")},
       "PrinterInput",
       {ok(200, "Printer"), err(404), err(422)},
       "manage_settings"},
      {"archivePrinter",
       "delete",
       "/printers/{id}",
       "printers",
       Sec::both,
       "",
       {path("id")},
       "",
       {empty(204), err(404)},
       "manage_settings"},
      {"testPrinter",
       "post",
       "/printers/{id}/test",
       "printers",
       Sec::both,
       "Prints a test page (accents, \u20ac, full-width ruler).",
       {path("id"), key()},
       "",
       {empty(204), err(404), err(503, "`printer_error`")},
       "manage_settings"},
      {"printerStatus",
       "get",
       "/printers/status",
       "printers",
       Sec::both,
       "Whether each printer can be reached right now.",
       {},
       "",
       {ok(200, "[PrinterStatus]")}},
      {"scanBluetoothPrinters",
       "get",
       "/printers/bluetooth",
       "printers",
       Sec::both,
       "Looks for Bluetooth printers near the main POS (about 5 seconds). The\nmain POS is the "
       "one that prints, so the printer must be in its range.",
       {},
       "",
       {ok(200, "[BluetoothDevice]"), err(503, "`no_bluetooth` or `bluetooth_error`")},
       "manage_settings"},
      {"getReceiptSettings",
       "get",
       "/settings/receipt",
       "printers",
       Sec::both,
       "",
       {},
       "",
       {ok(200, "ReceiptSettings")}},
      {"updateReceiptSettings",
       "put",
       "/settings/receipt",
       "printers",
       Sec::both,
       "Receipt header/footer and whether paid orders print automatically.",
       {},
       "ReceiptSettings",
       {ok(200, "ReceiptSettings"), err(422)},
       "manage_settings"},
      {"openShift",
       "post",
       "/shifts",
       "shifts",
       Sec::both,
       "Opens a shift with the cash float in the drawer.",
       {key()},
       "OpenShiftInput",
       {ok(201, "Shift"), err(409, "`shift_already_open`")},
       "open_shift"},
      {"currentShift",
       "get",
       "/shifts/current",
       "shifts",
       Sec::both,
       "",
       {},
       "",
       {ok(200, "CurrentShift")}},
      {"listShifts",
       "get",
       "/shifts",
       "shifts",
       Sec::both,
       "Past and current shifts, newest first.",
       {query_param("limit", std::string(kInt64), "1-100, default 30.")},
       "",
       {ok(200, "[Shift]")},
       "view_reports"},
      {"addCashMovement",
       "post",
       "/shifts/{id}/cash-movements",
       "shifts",
       Sec::both,
       "Cash put into or taken out of the drawer (opens the drawer).",
       {path("id"), key()},
       "CashMovementInput",
       {ok(201, "CashMovement"), err(409, "`shift_closed`"), err(422)},
       "open_shift"},
      {"shiftReport",
       "get",
       "/shifts/{id}/report",
       "shifts",
       Sec::both,
       "X report while the shift is open, Z report once it is closed.",
       {path("id"), override_for("Manager approval for `close_shift`")},
       "",
       {ok(200, "ShiftReport"), err(403, "`forbidden` (overridable)"), err(404)},
       "close_shift?"},
      {"closeShift",
       "post",
       "/shifts/{id}/close",
       "shifts",
       Sec::both,
       "Closes the shift (Z): records the counted cash and over/short, and any\nquick ingredient "
       "counts. Returns the Z report.",
       {path("id"), key(), override_for("Manager approval for `close_shift`")},
       "CloseShiftInput",
       {ok(200, "ShiftReport"), err(403, "`forbidden` (overridable)"), err(409, "`shift_closed`"),
        err(422)},
       "close_shift?"},
      {"printShiftReport",
       "post",
       "/shifts/{id}/report/print",
       "shifts",
       Sec::both,
       "Prints the X or Z report on the receipt printer.",
       {path("id"), key(), override_for("Manager approval for `close_shift`")},
       "",
       {empty(204), err(404), err(409, "`no_receipt_printer`"), err(503, "`printer_error`")},
       "close_shift?"},
      {"listBackups",
       "get",
       "/backups",
       "backups",
       Sec::both,
       "Backup settings, status and the snapshots in the folder.",
       {},
       "",
       {ok(200, "BackupOverview"), err(409, "`backups_unavailable`")},
       "manage_settings"},
      {"updateBackupSettings",
       "put",
       "/settings/backup",
       "backups",
       Sec::both,
       "",
       {},
       "BackupSettings",
       {ok(200, "BackupOverview"), err(422)},
       "manage_settings"},
      {"createBackup",
       "post",
       "/backups",
       "backups",
       Sec::both,
       "Backs up now (a consistent snapshot; the register keeps working).",
       {key()},
       "",
       {ok(201, "BackupFile"), err(409, "`backups_unavailable`"),
        err(500, "`backup_failed` (e.g. the folder isn't writable)"),
        err(507,
            "`backup_folder_full` (no space left in the backup folder, elsewhere than the hub's "
            "disk)")},
       "manage_settings"},
      {"restoreBackup",
       "post",
       "/backups/restore",
       "backups",
       Sec::both,
       "Restores a backup: checks it, snapshots the current data first, and\nswaps it in when "
       "kelpo restarts.",
       {key()},
       "RestoreInput",
       {ok(200, "RestoreStaged"), err(422, "`invalid_backup` or `backup_too_new`")},
       "manage_settings"},
      {"listPlugins",
       "get",
       "/plugins",
       "plugins",
       Sec::both,
       "The plugins this hub ships, on or off, and where each stands with its account.",
       {},
       "",
       {ok(200, "[PluginInfo]")},
       "manage_settings"},
      {"updatePlugin",
       "patch",
       "/plugins/{id}",
       "plugins",
       Sec::both,
       "Turns a plugin on or off. It sees events from when it was first turned\non; off stops its "
       "background work (it stays connected).",
       {path("id")},
       "UpdatePluginInput",
       {ok(200, "PluginInfo"), err(404)},
       "manage_settings"},
      {"connectPlugin",
       "post",
       "/plugins/{id}/connect",
       "plugins",
       Sec::both,
       "Starts connecting the plugin to its account: show the code and open\n`verifyUrl`; it "
       "connects once the owner approves there.",
       {path("id")},
       "",
       {ok(200, "PendingConnect"), err(404),
        err(409, "`plugin_disabled`, `plugin_unsupported`, `plugin_address_refused`"),
        err(502, "`plugin_cloud_unreachable`")},
       "manage_settings"},
      {"cancelPluginConnect",
       "delete",
       "/plugins/{id}/connect",
       "plugins",
       Sec::both,
       "Stops waiting for the owner's approval.",
       {path("id")},
       "",
       {empty(204), err(404)},
       "manage_settings"},
      {"disconnectPlugin",
       "post",
       "/plugins/{id}/disconnect",
       "plugins",
       Sec::both,
       "Unlinks the plugin from its account (here and, when reachable, there).",
       {path("id"), key()},
       "",
       {ok(200, "PluginInfo"), err(404), err(409)},
       "manage_settings"},
      {"listPluginDeadLetters",
       "get",
       "/plugins/{id}/dead-letters",
       "plugins",
       Sec::both,
       "Messages from the plugin's service that the hub could not act on,\nnewest first (the "
       "last 100), a page at a time: the next page is\nasked with `before` and `beforeId` of the "
       "last letter shown. The\npage also counts the older letters dropped to keep the newest.",
       {path("id"),
        query_param("before", std::string(kInt64),
                    "`keptAt` of the last letter already shown (for the next page)."),
        query_param("limit", std::string(kInt64),
                    "1-100, default 20; a smaller value is taken as 1, a larger one as 100."),
        query_param("beforeId", R"({"type":"string"})",
                    "`id` of the last letter already shown; with `before`, the next page goes on "
                    "inside that letter's millisecond.")},
       "",
       {ok(200, "DeadLetterPage"), err(404)},
       "manage_settings"},
      {"dismissPluginDeadLetter",
       "delete",
       "/plugins/{id}/dead-letters/{letterId}",
       "plugins",
       Sec::both,
       "Forgets a dead letter once the owner has dealt with it.",
       {path("id"), path("letterId")},
       "",
       {empty(204), err(404)},
       "manage_settings"},
      {"listOnlineOrders",
       "get",
       "/online-orders",
       "online_orders",
       Sec::both,
       "Kelpo Online pre-orders: pending ones first, then the last day's.",
       {},
       "",
       {ok(200, "OnlineOrders")},
       "take_orders"},
      {"acceptOnlineOrder",
       "post",
       "/online-orders/{id}/accept",
       "online_orders",
       Sec::both,
       "Accepts a pre-order: it becomes a takeout order on the register, and the\nguest is told "
       "when it'll be ready.",
       {path("id"), key()},
       "AcceptOnlineOrder",
       {ok(200, "OnlineOrder"),
        err(409,
            "`online_order_answered`, or `online_order_price_changed` (accept again with "
            "`force`)"),
        err(422,
            "A dish can't be ordered anymore, or `online_order_impossible` (a negative total or "
            "quantity; `force` does not help)")},
       "take_orders"},
      {"rejectOnlineOrder",
       "post",
       "/online-orders/{id}/reject",
       "online_orders",
       Sec::both,
       "Rejects a pre-order; the guest sees the reason.",
       {path("id"), key()},
       "RejectOnlineOrder",
       {ok(200, "OnlineOrder"), err(409), err(422)},
       "take_orders"},
      {"getFloor",
       "get",
       "/floor",
       "floor",
       Sec::both,
       "Areas and tables, with each table's open order.",
       {},
       "",
       {ok(200, "Floor")}},
      {"createArea",
       "post",
       "/areas",
       "floor",
       Sec::both,
       "",
       {key()},
       "AreaInput",
       {ok(201, "Area")},
       "manage_menu"},
      {"updateArea",
       "patch",
       "/areas/{id}",
       "floor",
       Sec::both,
       "",
       {path("id")},
       "AreaInput",
       {ok(200, "Area"), err(404)},
       "manage_menu"},
      {"archiveArea",
       "delete",
       "/areas/{id}",
       "floor",
       Sec::both,
       "",
       {path("id")},
       "",
       {empty(204), err(404), err(409, "`area_not_empty`")},
       "manage_menu"},
      {"createTable",
       "post",
       "/tables",
       "floor",
       Sec::both,
       "",
       {key()},
       "TableInput",
       {ok(201, "Table"), err(404)},
       "manage_menu"},
      {"updateTable",
       "patch",
       "/tables/{id}",
       "floor",
       Sec::both,
       "",
       {path("id")},
       "TableInput",
       {ok(200, "Table"), err(404)},
       "manage_menu"},
      {"archiveTable",
       "delete",
       "/tables/{id}",
       "floor",
       Sec::both,
       "",
       {path("id")},
       "",
       {empty(204), err(404), err(409, "`table_in_use`")},
       "manage_menu"},
      {"joinTable",
       "post",
       "/tables/{id}/join",
       "floor",
       Sec::both,
       "Joins tables: `tableId` is pushed against this one to seat one party. It\nshows as taken "
       "and takes no order of its own; its open order, if any,\nmerges into this table's (or "
       "moves here when this one is free).",
       {path("id", "The table that hosts the party and its order"), key()},
       "JoinInput",
       {ok(200, "Table", "The host table"), err(404),
        err(409,
            "`table_already_joined`, or `order_has_payments` / `order_has_discount` (about the "
            "joining table's order)"),
        err(422, "`tableId: same_table`")},
       "take_orders"},
      {"splitTable",
       "post",
       "/tables/{id}/split",
       "floor",
       Sec::both,
       "Splits joined tables: a joined table leaves its host; a host lets go of\nevery table "
       "joined to it. The order stays on the host.",
       {path("id"), key()},
       "",
       {empty(204), err(404), err(409, "`table_not_joined`")},
       "take_orders"},
      {"createCategory",
       "post",
       "/categories",
       "menu",
       Sec::both,
       "",
       {key()},
       "CategoryInput",
       {ok(201, "Category"), err(422)},
       "manage_menu"},
      {"updateCategory",
       "patch",
       "/categories/{id}",
       "menu",
       Sec::both,
       "",
       {path("id")},
       "CategoryPatch",
       {ok(200, "Category"), err(404)},
       "manage_menu"},
      {"archiveCategory",
       "delete",
       "/categories/{id}",
       "menu",
       Sec::both,
       "",
       {path("id")},
       "",
       {empty(204), err(404), err(409, "`category_not_empty`")},
       "manage_menu"},
      {"createProduct",
       "post",
       "/products",
       "menu",
       Sec::both,
       "",
       {key()},
       "ProductInput",
       {ok(201, "Product"), err(409, "`barcode_taken`"), err(422)},
       "manage_menu"},
      {"updateProduct",
       "patch",
       "/products/{id}",
       "menu",
       Sec::both,
       "",
       {path("id")},
       "ProductPatch",
       {ok(200, "Product"), err(404), err(409, "`barcode_taken`"), err(422)},
       "manage_menu"},
      {"archiveProduct",
       "delete",
       "/products/{id}",
       "menu",
       Sec::both,
       "",
       {path("id")},
       "",
       {empty(204), err(404)},
       "manage_menu"},
      {"getProductPage",
       "get",
       "/products/{id}/page",
       "menu",
       Sec::both,
       "The product with its recipe, costing per size and whether it uses stock.",
       {path("id")},
       "",
       {ok(200, "ProductPage"), err(404)},
       "manage_menu"},
      {"createProductPage",
       "post",
       "/products/page",
       "menu",
       Sec::both,
       "Creates a product from its page: fields, recipe and prices in one go.",
       {key()},
       "ProductPageInput",
       {ok(201, "ProductPage"), err(422)},
       "manage_menu"},
      {"saveProductPage",
       "put",
       "/products/{id}/page",
       "menu",
       Sec::both,
       "Saves a product's page. Sizes, lines and groups sent with an `id` keep\nit; missing ones "
       "are removed (archived when past orders point at them).",
       {path("id")},
       "ProductPageInput",
       {ok(200, "ProductPage"), err(404), err(422)},
       "manage_menu"},
      {"duplicateProduct",
       "post",
       "/products/{id}/duplicate",
       "menu",
       Sec::both,
       "Copies a product and its recipe (\"Latte (copia)\"), without its codes.",
       {path("id"), key()},
       "",
       {ok(201, "ProductPage"), err(404), err(422)},
       "manage_menu"},
      {"getInventorySettings",
       "get",
       "/settings/inventory",
       "inventory",
       Sec::both,
       "Inventory settings (any signed-in staff can read them: the register needs the stock "
       "policy).",
       {},
       "",
       {ok(200, "InventorySettings")}},
      {"updateInventorySettings",
       "patch",
       "/settings/inventory",
       "inventory",
       Sec::both,
       "Changes how stock is deducted and enforced (owner).",
       {},
       "InventorySettingsPatch",
       {ok(200, "InventorySettings"), err(403)},
       "manage_settings"},
      {"listIngredients",
       "get",
       "/ingredients",
       "inventory",
       Sec::both,
       "",
       {},
       "",
       {ok(200, "[Ingredient]")},
       "manage_inventory"},
      {"createPairingCode",
       "post",
       "/devices/pairing-code",
       "devices",
       Sec::both,
       "Shows a new 6-digit code (replacing any previous one), valid 5 minutes.",
       {},
       "",
       {ok(201, "PairingCode"), err(403)},
       "manage_staff"},
      {"cancelPairingCode",
       "delete",
       "/devices/pairing-code",
       "devices",
       Sec::both,
       "Stops showing the current code.",
       {},
       "",
       {empty(204)},
       "manage_staff"},
      {"pair",
       "post",
       "/pair",
       "devices",
       Sec::none,
       "A new device trades the code shown on the hub for its device token.\nPublic (the device "
       "has no token yet); five wrong codes void the code.",
       {},
       "PairInput",
       {ok(201, "Paired"), err(403, "`pairing_failed` (no code, expired, or wrong)"), err(422)}},
      {"listDevices",
       "get",
       "/devices",
       "devices",
       Sec::both,
       "",
       {},
       "",
       {ok(200, "[Device]")},
       "manage_staff"},
      {"currentDevice",
       "get",
       "/devices/me",
       "devices",
       Sec::device,
       "The paired device behind this request; `null` on the main POS's own UI.\nA station "
       "screen uses it to open straight to its board.",
       {},
       "",
       {ok(200, "Device|null")}},
      {"tableDeviceOrder",
       "get",
       "/devices/me/order",
       "devices",
       Sec::device,
       "A guest tablet's table and its open order, as status only: no prices,\nno staff, no "
       "other tables.",
       {},
       "",
       {ok(200, "TableOrder"), err(403)}},
      {"tableDeviceManagerPin",
       "post",
       "/devices/me/manager-pin",
       "devices",
       Sec::device,
       "A manager unlocks a guest tablet (to move it or leave guest mode). The\nPIN can be any "
       "owner's or manager's; five wrong PINs lock the tablet out\nfor a minute. Returns the "
       "tables it can move to.",
       {key()},
       "ManagerPinInput",
       {ok(200, "ManagerCheck"), err(401, "`invalid_pin`"), err(429, "`too_many_attempts`"),
        busy()}},
      {"moveTableDevice",
       "patch",
       "/devices/me",
       "devices",
       Sec::device,
       "A manager moves the guest tablet to another table, from the tablet.",
       {},
       "TableDevicePatch",
       {ok(200, "Device"), err(401, "`invalid_pin`"), err(422), err(429, "`too_many_attempts`"),
        busy()}},
      {"unpairTableDevice",
       "post",
       "/devices/me/unpair",
       "devices",
       Sec::device,
       "A manager unpairs the guest tablet from the tablet itself: its token\nstops working "
       "right away.",
       {key()},
       "ManagerPinInput",
       {empty(204), err(401, "`invalid_pin`"), err(429, "`too_many_attempts`"), busy()}},
      {"setProductPhoto",
       "put",
       "/products/{id}/photo",
       "menu",
       Sec::both,
       "Upload or replace a product's photo: the raw image as the body.",
       {path("id")},
       "image/jpeg:ImageBytes",
       {ok(200, "Product"), err(404), empty(413, "Larger than 15 MB"), err(422, "`not_an_image`"),
        err(503, "`photos_unavailable`")},
       "manage_menu"},
      {"getProductPhoto",
       "get",
       "/products/{id}/photo",
       "menu",
       Sec::either,
       "The photo as JPEG. `ETag` + `If-None-Match` answer 304; with the current\n`v` it is "
       "cacheable for a year.",
       {path("id"),
        query_param("v", R"({"type":["integer","null"],"format":"int64"})",
                    "The product's `photoVersion`. When it matches, the answer may be\ncached for "
                    "good (`photoUrl` already carries it)."),
        query_param("size", R"({"type":["string","null"]})",
                    "`thumb` = a 360 px wide copy, for tiles.")},
       "",
       {ok(200, "image/jpeg:ImageBytes"), empty(304, "Not modified"), err(404),
        err(503, "`photos_unavailable`")}},
      {"removeProductPhoto",
       "delete",
       "/products/{id}/photo",
       "menu",
       Sec::both,
       "",
       {path("id")},
       "",
       {ok(200, "Product"), err(404)},
       "manage_menu"},
      {"createServiceRequest",
       "post",
       "/service-requests",
       "service",
       Sec::either,
       "A guest asks for something. From a table tablet: always for its own\ntable, and an order "
       "from a tablet in \"straight to the kitchen\" mode is\naccepted and sent right away "
       "(unless stock needs a person). From staff\n(`take_orders`): `tableId` says which table. "
       "A second call or bill\nrequest while one is pending returns the pending one.",
       {key()},
       "ServiceRequestInput",
       {ok(201, "ServiceRequest"), err(403, "`forbidden` (another table, or no permission)"),
        err(409, "`no_table` (tablet not bound yet)"),
        err(422, "`validation_failed` / `invalid_line` (sold out, closed work area\u2026)")}},
      {"listServiceRequests",
       "get",
       "/service-requests",
       "service",
       Sec::both,
       "Guest requests, oldest first: `?status=pending` is the inbox.",
       {query_param("status",
                    R"({"oneOf":[{"$ref":"#/components/schemas/ServiceStatus"},{"type":"null"}]})",
                    "`pending` (the inbox), `accepted` or `dismissed`; omit for all."),
        query_param("limit", R"({"type":["integer","null"],"format":"int64"})",
                    "At most this many, oldest first (default 100, max 500).")},
       "",
       {ok(200, "[ServiceRequest]")},
       "take_orders"},
      {"acceptServiceRequest",
       "post",
       "/service-requests/{id}/accept",
       "service",
       Sec::both,
       "Accepts a request. `order`: its lines go to the table's open order (or\na new dine-in "
       "order at that table). They are also sent to the kitchen\nwhen the tablet that asked is in "
       "\"straight to the kitchen\" mode;\notherwise the waiter reviews and sends them as usual. "
       "The body is\noptional: `{ \"confirmLowStock\": true }` answers a low-stock "
       "warning\n(409 `insufficient_stock`) when sending.",
       {path("id"), key()},
       "?SendInput|null",
       {ok(200, "AcceptResult"),
        err(400,
            "`invalid_json` (a body, other than white space alone, that does not read as the "
            "record)"),
        err(404, "`not_found`"),
        err(409, "`request_handled`, `insufficient_stock`, `table_occupied`\u2026"),
        err(422, "`invalid_line` (a dish became unavailable)")},
       "take_orders"},
      {"dismissServiceRequest",
       "post",
       "/service-requests/{id}/dismiss",
       "service",
       Sec::both,
       "Dismisses a request (already handled in person, or a mistake).",
       {path("id"), key()},
       "",
       {ok(200, "ServiceRequest"), err(404), err(409, "`request_handled`")},
       "take_orders"},
      {"kitchenBoard",
       "get",
       "/kitchen",
       "kitchen",
       Sec::either,
       "",
       {query_param("stationId", R"({"type":["string","null"]})",
                    "One work area; omit for all of them.")},
       "",
       {ok(200, "KitchenBoard"), err(403)}},
      {"setKitchenItemStatus",
       "post",
       "/kitchen/items",
       "kitchen",
       Sec::either,
       "",
       {key()},
       "ItemStatusInput",
       {empty(204), err(403), err(422)}},
      {"updateDevice",
       "patch",
       "/devices/{id}",
       "devices",
       Sec::both,
       "",
       {path("id")},
       "DevicePatch",
       {ok(200, "Device"), err(404)},
       "manage_staff"},
      {"revokeDevice",
       "delete",
       "/devices/{id}",
       "devices",
       Sec::both,
       "Revokes a device: its token stops working on the next request.",
       {path("id")},
       "",
       {empty(204), err(404)},
       "manage_staff"},
      {"listStations",
       "get",
       "/stations",
       "stations",
       Sec::either,
       "",
       {},
       "",
       {ok(200, "[Station]")}},
      {"createStation",
       "post",
       "/stations",
       "stations",
       Sec::both,
       "",
       {key()},
       "StationInput",
       {ok(201, "Station"), err(422)},
       "manage_menu"},
      {"updateStation",
       "patch",
       "/stations/{id}",
       "stations",
       Sec::both,
       "",
       {path("id")},
       "StationPatch",
       {ok(200, "Station"), err(404), err(422)},
       "manage_menu"},
      {"archiveStation",
       "delete",
       "/stations/{id}",
       "stations",
       Sec::both,
       "Removes a work area; its categories and products go to the fallback.",
       {path("id")},
       "",
       {empty(204), err(404), err(409, "`fallback_station`")},
       "manage_menu"},
      {"openStation",
       "post",
       "/stations/{id}/open",
       "stations",
       Sec::both,
       "Opens a work area: its products sell and print there again.",
       {path("id"), key()},
       "",
       {ok(200, "Station"), err(404)},
       "manage_menu"},
      {"closeStation",
       "post",
       "/stations/{id}/close",
       "stations",
       Sec::both,
       "Closes a work area: its products reroute to the fallback or hide, per its setting.",
       {path("id"), key()},
       "",
       {ok(200, "Station"), err(404), err(409, "`fallback_station`")},
       "manage_menu"},
      {"listIngredientCategories",
       "get",
       "/ingredient-categories",
       "inventory",
       Sec::both,
       "",
       {},
       "",
       {ok(200, "[Category]")},
       "manage_inventory"},
      {"createIngredientCategory",
       "post",
       "/ingredient-categories",
       "inventory",
       Sec::both,
       "",
       {key()},
       "CategoryInput",
       {ok(201, "Category"), err(422)},
       "manage_inventory"},
      {"updateIngredientCategory",
       "patch",
       "/ingredient-categories/{id}",
       "inventory",
       Sec::both,
       "",
       {path("id")},
       "CategoryPatch",
       {ok(200, "Category"), err(404)},
       "manage_inventory"},
      {"archiveIngredientCategory",
       "delete",
       "/ingredient-categories/{id}",
       "inventory",
       Sec::both,
       "Removes the category; its ingredients become uncategorized.",
       {path("id")},
       "",
       {empty(204), err(404)},
       "manage_inventory"},
      {"createIngredient",
       "post",
       "/ingredients",
       "inventory",
       Sec::both,
       "",
       {key()},
       "IngredientInput",
       {ok(201, "Ingredient"), err(422)},
       "manage_inventory"},
      {"updateIngredient",
       "patch",
       "/ingredients/{id}",
       "inventory",
       Sec::both,
       "",
       {path("id")},
       "IngredientPatch",
       {ok(200, "Ingredient"), err(404), err(422)},
       "manage_inventory"},
      {"archiveIngredient",
       "delete",
       "/ingredients/{id}",
       "inventory",
       Sec::both,
       "",
       {path("id")},
       "",
       {empty(204), err(404), err(409, "`ingredient_in_use`")},
       "manage_inventory"},
      {"receivePurchase",
       "post",
       "/inventory/purchases",
       "inventory",
       Sec::both,
       "Receives a delivery; updates stock and weighted-average costs.",
       {key()},
       "PurchaseInput",
       {ok(200, "[Ingredient]", "The updated ingredients"), err(404), err(422)},
       "manage_inventory"},
      {"recordCount",
       "post",
       "/inventory/counts",
       "inventory",
       Sec::both,
       "Records a physical count; differences become `count` movements.",
       {key()},
       "CountInput",
       {ok(200, "[Ingredient]", "The updated ingredients"), err(404), err(422)},
       "manage_inventory"},
      {"recordWaste",
       "post",
       "/inventory/waste",
       "inventory",
       Sec::both,
       "Records waste (\"merma\") with a reason.",
       {key()},
       "WasteInput",
       {ok(200, "[Ingredient]", "The updated ingredients"), err(404), err(422)},
       "manage_inventory"},
      {"listMovements",
       "get",
       "/inventory/movements",
       "inventory",
       Sec::both,
       "Stock movements, newest first.",
       {query_param("ingredientId", R"({"type":"string"})"),
        query_param("before", std::string(kInt64),
                    "`createdAt` of the last movement already shown."),
        query_param("limit", std::string(kInt64), "1-200, default 50."),
        query_param("beforeId", R"({"type":"string"})",
                    "`id` of the last movement already shown; with `before`, the next page goes "
                    "on inside that movement's millisecond instead of skipping the rest of it.")},
       "",
       {ok(200, "[MovementView]")},
       "manage_inventory"},
      {"stockReport",
       "get",
       "/reports/inventory/stock",
       "reports",
       Sec::both,
       "Stock on hand and its value at current cost.",
       {},
       "",
       {ok(200, "StockReport")},
       "view_reports"},
      {"usageReport",
       "get",
       "/reports/inventory/usage",
       "reports",
       Sec::both,
       "Where stock went in a period: purchases, theoretical usage from sales,\nwaste and "
       "unexplained variance.",
       {from(), to()},
       "",
       {ok(200, "UsageReport"), err(422)},
       "view_reports"},
      {"foodCostReport",
       "get",
       "/reports/food-cost",
       "reports",
       Sec::both,
       "Food cost % and margin of every product.",
       {},
       "",
       {ok(200, "[FoodCostLine]")},
       "view_reports"},
      {"salesReport",
       "get",
       "/reports/sales",
       "reports",
       Sec::both,
       "Sales in a period: totals, payment methods, and breakdowns by category,\nproduct, staff, "
       "hour and day. Orders count when they were closed.",
       {from(), to()},
       "",
       {ok(200, "SalesReport"), err(422)},
       "view_reports"},
      {"dashboard",
       "get",
       "/reports/dashboard",
       "reports",
       Sec::both,
       "Today so far: sales, best sellers, open orders, low stock, the shift.",
       {},
       "",
       {ok(200, "Dashboard")},
       "view_reports"},
      {"exportSales",
       "get",
       "/reports/sales/export",
       "reports",
       Sec::both,
       "Sales as CSV for spreadsheets and accounting (UTF-8 with BOM, plain\ndecimal amounts).",
       {from(), to(),
        query_param("kind", R"({"type":"string"})",
                    "`orders` (one row per closed order), `products`, `categories`,\n`staff`, "
                    "`hours` or `days`.",
                    true)},
       "",
       {ok(200, R"(text/csv:{"type":"string"})"), err(422)},
       "view_reports"},
      {"createTaxRate",
       "post",
       "/tax-rates",
       "menu",
       Sec::both,
       "",
       {key()},
       "TaxRateNew",
       {ok(201, "TaxRate"), err(422)},
       "manage_settings"},
      {"updateTaxRate",
       "patch",
       "/tax-rates/{id}",
       "menu",
       Sec::both,
       "",
       {path("id")},
       "TaxRatePatch",
       {ok(200, "TaxRate"), err(404)},
       "manage_settings"},
      {"archiveTaxRate",
       "delete",
       "/tax-rates/{id}",
       "menu",
       Sec::both,
       "",
       {path("id")},
       "",
       {empty(204), err(404), err(409, "`default_tax_rate` or `tax_rate_in_use`")},
       "manage_settings"},
  };
  return ops;
}

// ---- reading the written document back into the table's terms ----

const Json& whole_document() {
  static const Json doc = document(routes::route_table()->routes());
  return doc;
}

std::string text_of(const Json* value) {
  return value == nullptr ? std::string() : std::string(value->as_string());
}

std::string schema_text(const Json& schema) {
  static constexpr std::string_view kRef = "#/components/schemas/";
  if (const auto* ref = schema.find("$ref"); ref != nullptr && schema.as_object().size() == 1)
    return std::string(ref->as_string().substr(kRef.size()));
  const auto* type = schema.find("type");
  const auto* items = schema.find("items");
  if (type != nullptr && type->is_string() && type->as_string() == "array" && items != nullptr &&
      items->find("$ref") != nullptr && schema.as_object().size() == 2)
    return "[" + schema_text(*items) + "]";
  if (const auto* one_of = schema.find("oneOf");
      one_of != nullptr && schema.as_object().size() == 1) {
    const auto& alternatives = one_of->as_array();
    if (alternatives.size() == 2 && alternatives[0].find("$ref") != nullptr &&
        core::json::to_compact(alternatives[1]) == R"({"type":"null"})")
      return schema_text(alternatives[0]) + "|null";
  }
  return core::json::to_compact(schema);
}

std::string content_text(const Json* content) {
  if (content == nullptr) return "-";
  const auto& media = content->as_object();
  if (media.size() != 1) return "several media types";
  const auto& only = *media.begin();
  std::string prefix = only.name == "application/json" ? "" : only.name + ":";
  return prefix + schema_text(*only.value.find("schema"));
}

Sec security_of(const Json& op) {
  const auto* security = op.find("security");
  if (security == nullptr) return Sec::none;
  const auto text = core::json::to_compact(*security);
  if (text == R"([{"device_token":[]}])") return Sec::device;
  if (text == R"([{"device_token":[],"staff_session":[]}])") return Sec::both;
  if (text == R"([{"device_token":[]},{"device_token":[],"staff_session":[]}])") return Sec::either;
  ADD_FAILURE() << "unexpected security " << text;
  return Sec::none;
}

std::string params_text(const std::vector<Param>& params) {
  std::string out;
  for (const auto& p : params) {
    out += p.name + " in " + p.in + (p.required ? " required" : " optional") + " schema " +
           p.schema + " \"" + p.description + "\"\n";
  }
  return out;
}

std::vector<Param> params_of(const Json& op) {
  std::vector<Param> out;
  const auto* params = op.find("parameters");
  if (params == nullptr) return out;
  for (const auto& p : params->as_array()) {
    out.push_back({text_of(p.find("name")), text_of(p.find("in")),
                   p.find("required") != nullptr && p.find("required")->as_bool(),
                   text_of(p.find("description")), core::json::to_compact(*p.find("schema"))});
  }
  return out;
}

std::string body_of(const Json& op) {
  const auto* body = op.find("requestBody");
  if (body == nullptr) return "";
  const bool required = body->find("required") != nullptr && body->find("required")->as_bool();
  return (required ? "" : "?") + content_text(body->find("content"));
}

std::string answers_text(const std::vector<Answer>& answers) {
  std::string out;
  for (const auto& a : answers)
    out += std::to_string(a.status) + " " + a.schema + " \"" + a.description + "\"\n";
  return out;
}

std::vector<Answer> answers_of(const Json& op) {
  std::vector<Answer> out;
  for (const auto& member : op.find("responses")->as_object()) {
    out.push_back({std::stoi(member.name), text_of(member.value.find("description")),
                   content_text(member.value.find("content"))});
  }
  return out;
}

// Every operation that reaches the store lists the disk's refusals beside its own answers, a
// write's or a read's: any method but GET writes, except the two that write nothing (a cart's
// price, the pairing code's cancel, which lives in memory), and so do the one GET that keeps what
// its read made (a photo's thumbnail) and a GET whose manager's approval is spent. Only health
// reads no store of its own.
constexpr std::string_view kDiskFull = "`disk_full` (no space left on the hub's disk)";
constexpr std::string_view kDiskFails =
    "`storage_unavailable` (the hub's disk fails), `data_folder_gone` (its data folder was moved "
    "or deleted) or `database_damaged` (a damaged page of its database)";
constexpr std::string_view kReadFails =
    "`storage_unavailable` (the hub's disk fails) or `database_damaged` (a damaged page of its "
    "database)";
bool overridable(const Expected& want) { return want.permission.ends_with('?'); }
bool may_write(const Expected& want) {
  if (want.method == "get") return want.id == "getProductPhoto" || overridable(want);
  return want.id != "quoteOrder" && want.id != "cancelPairingCode";
}

// The refusals of the frame every operation lists ahead of its own answers, as the row's
// security, key, body, query and permission call for them: the device's token, and its kind
// unless the route serves every kind; the idempotency layer's; the staff session's, but for
// signing out, which reads its header itself; the JSON body reader's for a required body; the
// permission's; the disk's. A row that already names a refusal's code under its status keeps its
// own text; a query that cannot be read is answered in plain text where no other 400 stands.
struct Refusal {
  int status;
  std::string text;
};
std::vector<Refusal> frame_refusals(const Expected& want) {
  std::vector<Refusal> out;
  if (want.security != Sec::none) {
    out.push_back({401, "`unauthorized` (no valid device token)"});
    const bool every_kind =
        want.id == "getSetup" || want.id == "getMenu" || want.id == "currentDevice";
    if (!every_kind) {
      out.push_back({403, "`forbidden` (a paired device of a kind the route does not serve)"});
    }
  }
  const bool guarded = std::any_of(want.params.begin(), want.params.end(),
                                   [](const Param& p) { return p.name == "Idempotency-Key"; });
  if (guarded) {
    out.push_back({400, "`missing_idempotency_key` (no valid `Idempotency-Key` header)"});
    out.push_back({413, "`payload_too_large` (a body over the idempotency layer's limit)"});
    out.push_back({409,
                   "`request_in_progress` (the first request with this key is still running) or "
                   "`idempotency_key_unchecked` (the key was stored before the hub's data was "
                   "restored on this PC)"});
    out.push_back({422, "`idempotency_key_reused` (the key was used for a different request)"});
  }
  if (want.security == Sec::both && want.id != "signOut") {
    out.push_back({401, "`staff_session_required` (no live staff session)"});
  } else if (want.security == Sec::either) {
    out.push_back({401,
                   "`staff_session_required` (no live staff session, from a caller other than a "
                   "station screen or table tablet)"});
  }
  const bool json_body =
      !want.body.empty() && !want.body.starts_with('?') && want.body.find(':') == std::string::npos;
  if (json_body) {
    out.push_back({415, "`unsupported_media_type` (a body not sent as `application/json`)"});
    if (!guarded) out.push_back({413, "`invalid_json` (a body over the JSON reader's limit)"});
    out.push_back({400, "`invalid_json` (a body that is not JSON)"});
    out.push_back({422, "`invalid_body` (JSON that is not the body's record)"});
  }
  if (!want.permission.empty()) {
    const std::string name =
        overridable(want) ? want.permission.substr(0, want.permission.size() - 1) : want.permission;
    out.push_back({403, "`forbidden` (a role without `" + name + "`" +
                            (overridable(want) ? "; `details.overridable`, where a manager's "
                                                 "approval in `X-Override-Token` stands in)"
                                               : ")")});
  }
  if (want.id != "getHealth") {
    if (may_write(want)) {
      out.push_back({507, std::string(kDiskFull)});
      out.push_back({503, std::string(kDiskFails)});
    } else {
      out.push_back({503, std::string(kReadFails)});
    }
  }
  return out;
}

std::vector<Answer> with_frame_refusals(const Expected& want) {
  std::vector<Answer> answers = want.responses;
  const auto own_of = [&](int status) {
    return std::find_if(answers.begin(), answers.end(),
                        [status](const Answer& a) { return a.status == status; });
  };
  std::vector<std::pair<int, std::string>> texts;  // by status, in the frame's order
  for (const auto& refusal : frame_refusals(want)) {
    const std::string code = refusal.text.substr(0, refusal.text.find('`', 1) + 1);
    auto own = own_of(refusal.status);
    if (own != answers.end() && own->description.find(code) != std::string::npos) continue;
    auto it = std::find_if(texts.begin(), texts.end(),
                           [&](const auto& t) { return t.first == refusal.status; });
    if (it == texts.end()) {
      texts.emplace_back(refusal.status, refusal.text);
    } else {
      it->second += "; " + refusal.text;
    }
  }
  for (auto& [status, text] : texts) {
    auto own = own_of(status);
    if (own == answers.end()) {
      answers.push_back(err(status, text));
    } else {
      own->description = own->description.empty() ? text : text + "; " + own->description;
    }
  }
  const bool reads_query = std::any_of(want.params.begin(), want.params.end(),
                                       [](const Param& p) { return p.in == "query"; });
  if (reads_query && own_of(400) == answers.end()) {
    answers.push_back(ok(400, R"(text/plain:{"type":"string"})",
                         "A query that cannot be read (a required parameter missing, a value of "
                         "the wrong form), answered in plain text beginning \"Failed to "
                         "deserialize query string\""));
  }
  // The document writes its answers by status code.
  std::stable_sort(answers.begin(), answers.end(),
                   [](const Answer& a, const Answer& b) { return a.status < b.status; });
  return answers;
}

const Expected* promised(std::string_view id) {
  for (const auto& want : expected_operations()) {
    if (want.id == id) return &want;
  }
  return nullptr;
}

TEST(OpenApiOperations, TheDisksRefusalsAreAWritesOnEveryWriteAndAReadsOnEveryRead) {
  int writes = 0;
  int posts = 0;
  int reads = 0;
  for (const auto& item : whole_document().find("paths")->as_object()) {
    for (const auto& op : item.value.as_object()) {
      const auto* full = op.value.find("responses")->find("507");
      const auto* fails = op.value.find("responses")->find("503");
      const std::string id = text_of(op.value.find("operationId"));
      SCOPED_TRACE(id);
      const Expected* want = promised(id);
      ASSERT_NE(want, nullptr);
      const bool write = may_write(*want);
      EXPECT_EQ(full != nullptr, write);
      if (id == "getHealth") continue;
      ASSERT_NE(fails, nullptr);
      if (!write) {
        ++reads;
        EXPECT_TRUE(text_of(fails->find("description")).starts_with(kReadFails));
        continue;
      }
      ++writes;
      posts += op.name == "post";
      EXPECT_TRUE(text_of(full->find("description")).starts_with(kDiskFull));
      EXPECT_TRUE(text_of(fails->find("description")).starts_with(kDiskFails));
    }
  }
  int promised_posts = 0;
  int promised_writes = 0;
  for (const auto& want : expected_operations()) {
    promised_posts += want.method == "post";
    promised_writes += want.method != "get";
  }
  EXPECT_EQ(posts, promised_posts - 1);  // every POST but the cart's price
  // and every PUT, PATCH and DELETE but the cancel, and the photo's GET and the shift's report,
  // whose manager's approval is spent
  EXPECT_EQ(writes, promised_writes - 2 + 2);
  // and every other operation but health reads
  EXPECT_EQ(reads, static_cast<int>(expected_operations().size()) - writes - 1);
}

TEST(OpenApiOperations, EveryOperationIsDocumentedAsPromised) {
  const auto& paths = *whole_document().find("paths");
  for (const auto& want : expected_operations()) {
    SCOPED_TRACE(want.id);
    const auto* item = paths.find(want.path);
    ASSERT_NE(item, nullptr) << "no path " << want.path;
    const auto* op = item->find(want.method);
    ASSERT_NE(op, nullptr) << "no " << want.method << " " << want.path;
    EXPECT_EQ(text_of(op->find("operationId")), want.id);
    EXPECT_EQ(core::json::to_compact(*op->find("tags")), "[\"" + want.tag + "\"]");
    EXPECT_EQ(security_of(*op), want.security);
    EXPECT_EQ(text_of(op->find("summary")), want.summary);
    EXPECT_EQ(op->find("description"), nullptr);
    EXPECT_EQ(params_text(params_of(*op)), params_text(want.params));
    EXPECT_EQ(body_of(*op), want.body);
    EXPECT_EQ(answers_text(answers_of(*op)), answers_text(with_frame_refusals(want)));
  }
}

TEST(OpenApiOperations, TheDocumentHoldsThoseOperationsAndNoOthers) {
  // No operation and no id is promised twice, so the sets below hold every row.
  std::set<std::string> expected;
  std::set<std::string> expected_paths;
  std::set<std::string> ids;
  std::map<std::string, int> expected_per_tag;
  for (const auto& want : expected_operations()) {
    EXPECT_TRUE(expected.insert(want.method + " " + want.path).second)
        << want.method << " " << want.path << " is promised twice";
    EXPECT_TRUE(ids.insert(want.id).second) << want.id << " names two operations";
    expected_paths.insert(want.path);
    ++expected_per_tag[want.tag];
  }

  std::set<std::string> served;
  std::set<std::string> served_paths;
  std::map<std::string, int> per_tag;
  for (const auto& item : whole_document().find("paths")->as_object()) {
    served_paths.insert(item.name);
    for (const auto& op : item.value.as_object()) {
      served.insert(op.name + " " + item.name);
      for (const auto& tag : op.value.find("tags")->as_array())
        ++per_tag[std::string(tag.as_string())];
    }
  }
  EXPECT_EQ(served, expected);
  EXPECT_EQ(served_paths, expected_paths);
  EXPECT_EQ(served_paths.count("/openapi.json"), 0U);
  EXPECT_EQ(served_paths.count("/ws"), 0U);
  EXPECT_EQ(per_tag, expected_per_tag);
}

// OpenAPI 3.1 requires a description on every response object, so an answer without a text of
// its own carries the empty one rather than none.
TEST(OpenApiOperations, EveryAnswerCarriesADescriptionMember) {
  for (const auto& item : whole_document().find("paths")->as_object()) {
    for (const auto& op : item.value.as_object()) {
      for (const auto& answer : op.value.find("responses")->as_object()) {
        EXPECT_NE(answer.value.find("description"), nullptr)
            << op.name << " " << item.name << " " << answer.name;
      }
    }
  }
}

TEST(OpenApiOperations, ThePhotoUploadDescribesItsBody) {
  const auto& op = *whole_document().find("paths")->find("/products/{id}/photo")->find("put");
  EXPECT_EQ(text_of(op.find("requestBody")->find("description")),
            "A JPEG, PNG or WebP image, up to 15 MB. Stored as JPEG, at most 800 px wide.");
}

TEST(OpenApiOperations, TheWholeDocumentIsTheSameBytesOnEveryCall) {
  const auto table = routes::route_table();
  const auto first = document_json(table->routes());
  EXPECT_EQ(document_json(table->routes()), first);
  EXPECT_EQ(document_json(routes::route_table()->routes()), first);
}

}  // namespace
}  // namespace kelpo::hub::openapi
