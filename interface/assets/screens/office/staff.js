// Staff: people with their roles and work areas — added, changed, given a new PIN, archived —
// and the audit log of sensitive actions, a page at a time. Managers see the people only when
// they may manage staff; the log needs the reports permission.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { panel, dataTable, runForm, loading, LocalRefusal, when, holdWhenUsed, liveSection, archiveButton, pageAfter } from "./parts.js";
import { t, sayCase, wordsWhenDrawn } from "../../lib/i18n.js";
import { auditSentence, ordersToLookUp } from "../../lib/audit_words.js";
import { paths } from "../../lib/paths.js";

const ROLES = wordsWhenDrawn(() => ({ owner: t("common.owner"), manager: t("common.manager"), cashier: t("staff_admin.cashier"), waiter: t("staff_admin.waiter"), kitchen: t("staff_admin.kitchen") }));
const PAGE = 20;

export function staffSection({ api, can }) {
  const element = h("div", { class: "stack" });
  const people = h("div", { class: "stack" });
  const audit = h("div", { class: "stack" });
  element.append(people, audit);
  const read = () => Promise.all([api.get(paths.staff, { label: t("staff_admin.loading_the_staff") }), api.get(paths.stations, { label: t("common.loading_stations") })]);
  const list = liveSection(people, read, ([staff, stations]) => [holdWhenUsed(peoplePanel(api, staff, stations, () => changed()))]);
  const log = can("view_reports") ? auditLog(api, audit) : null;
  // After this screen's own change: the list redrawn whole, and the log's first page.
  const changed = async () => {
    await list.reload();
    if (log) await log.refresh();
  };
  const load = async () => {
    if (can("manage_staff")) await list.reload();
    if (log) await log.reload();
  };
  // Another device's change: the people nobody is editing here, and the log when its newest
  // page is the one shown.
  const refresh = async () => {
    if (can("manage_staff")) await list.refresh();
    if (log) await log.refresh();
  };
  load();
  return { element, reload: load, refresh, topics: ["staff"] };
}

// The hub refuses anyone's archiving of themselves, and a change that touches an owner by
// someone who is not one, under the one code `forbidden`: this screen knows which it is.
// `person` is the one changed (none when added), `role` the role it is given.
export function refusalCases(api, person, { archiving = false, role = person && person.role } = {}) {
  const me = (api.session && api.session.staff) || {};
  if (archiving && person.id === me.id) return { forbidden: "error.self_remove" };
  const touchesOwner = (person && person.role === "owner") || role === "owner";
  return touchesOwner && me.role !== "owner" ? { forbidden: "error.owner_only" } : {};
}

// The roles this person may hand out: only an owner makes another owner.
function rolesFor(api) {
  const mine = api.session && api.session.staff && api.session.staff.role;
  return Object.entries(ROLES()).filter(([role]) => role !== "owner" || mine === "owner");
}

function peoplePanel(api, staff, stations, reload) {
  const message = messageLine();
  const editor = h("div", {});
  // An open editor holds the panel, typed in or not.
  const edit = (person) => {
    node.dataset.held = "true";
    clear(editor, personForm(api, person, stations, message, reload));
  };
  const node = panel(
    t("common.staff"),
    dataTable(
      [{ title: t("common.name") }, { title: t("staff_admin.role") }, { title: t("common.work_area") }, { title: t("staff_admin.active") }, { title: "" }],
      staff.map((p) => [
        p.name,
        ROLES()[p.role] || p.role,
        p.stationName || "—",
        p.active ? t("common.yes") : t("staff_admin.archived"),
        h(
          "div",
          { class: "row" },
          h("button", { dataset: { test: "edit-staff" }, onclick: () => edit(p) }, t("common.edit")),
          p.active
            ? archiveButton(api, { path: paths.person(p.id), ask: { name: p.name }, done: reload, message, cases: refusalCases(api, p, { archiving: true }) })
            : null,
        ),
      ]),
      { test: "staff", rowProps: (i) => ({ class: staff[i].active ? null : "archived", dataset: { staffId: staff[i].id } }) },
    ),
    message,
    h("button", { class: "primary", dataset: { test: "new-staff" }, onclick: () => edit(null) }, t("staff_admin.add_a_person")),
    editor,
  );
  return node;
}

// One form for a new person and for changes: a PIN typed here replaces the old one; left empty
// on a change, the PIN stays as it is.
function personForm(api, person, stations, outer, reload) {
  const message = messageLine();
  const inputs = {
    name: h("input", { autocomplete: "off", maxlength: "60", value: person ? person.name : "", dataset: { test: "staff-name" } }),
    role: h("select", { dataset: { test: "staff-role" } }, rolesFor(api).map(([v, label]) => h("option", { value: v, selected: person ? person.role === v : v === "cashier" }, label))),
    pin: h("input", { type: "password", inputmode: "numeric", autocomplete: "new-password", maxlength: "6", dataset: { test: "staff-pin" }, placeholder: person ? t("staff_admin.unchanged") : "" }),
    stationId: h("select", {}, h("option", { value: "" }, t("staff_admin.none")), stations.filter((s) => !s.archived).map((s) => h("option", { value: s.id, selected: person && person.stationId === s.id }, s.name))),
  };
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "save-staff" } }, person ? t("staff_admin.save_changes") : t("common.add"));
  const form = h(
    "form",
    { class: "stack", novalidate: true, dataset: { form: "staff" } },
    h("h3", {}, person ? t("common.change_name", { name: person.name }) : t("staff_admin.new_person")),
    h("div", { class: "grid2" }, field(t("common.name"), inputs.name, "name"), field(t("staff_admin.role"), inputs.role, "role")),
    h("div", { class: "grid2" }, field(person ? t("staff_admin.new_pin") : t("staff_admin.pin_4_6_digits"), inputs.pin, "pin"), field(t("common.work_area"), inputs.stationId, "stationId")),
    message,
    submit,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const said = (error) => {
      throw sayCase(error, refusalCases(api, person, { role: inputs.role.value }));
    };
    const done = await runForm(form, message, () => {
      const pin = inputs.pin.value.trim();
      if (person) {
        const body = { name: inputs.name.value, role: inputs.role.value, stationId: inputs.stationId.value || null };
        if (pin) body.pin = pin;
        return api.patch(paths.person(person.id), body, { label: t("common.saving"), button: submit }).catch(said);
      }
      if (!pin) throw new LocalRefusal(new Map([["pin", "required"]]));
      return api.post(paths.staff, { name: inputs.name.value, role: inputs.role.value, pin, stationId: inputs.stationId.value || null }, { label: t("staff_admin.adding"), button: submit }).catch(said);
    });
    if (!done) return;
    outer.show(null);
    await reload();
  });
  return form;
}

// The names a page of entries needs beyond its own details: the orders' numbers, the work
// areas, tables, devices and people its ids name, each list asked for only when a row names
// one. A list the signed-in person may not read leaves those rows in general words.
async function namesFor(api, rows) {
  const quietly = (path) => api.get(path, { label: t("staff_admin.loading_audit") }).catch(() => null);
  const needs = (test) => rows.some(test);
  const byId = (list, value) => new Map((list || []).map((x) => [x.id, value(x)]));
  const [orders, stations, floor, devices, staff] = await Promise.all([
    Promise.all(ordersToLookUp(rows).map((id) => quietly(paths.order(id)))),
    needs((e) => e.action === "session.screen_opened") ? quietly(paths.stations) : null,
    needs((e) => e.action === "device.table_changed") ? quietly(paths.floor) : null,
    needs((e) => e.entity === "device") ? quietly(paths.devices) : null,
    needs((e) => e.action === "staff.updated") ? quietly(paths.staff) : null,
  ]);
  return {
    orders: byId(orders.filter(Boolean), (o) => o.number),
    stations: byId(stations, (s) => s.name),
    tables: byId(floor && floor.tables, (x) => x.name),
    devices: byId(devices, (d) => d.name),
    staff: byId(staff, (p) => p.name),
  };
}

// The log newest first; the next page starts after the last entry shown (time and id).
// `refresh` draws the newest page again only while it is the one shown.
function auditLog(api, into) {
  const body = h("div", {});
  let pages = [null];
  let index = 0;
  const show = async () => {
    const bound = pages[index];
    const rows = await api.get(paths.audit({ limit: PAGE, ...pageAfter(bound) }), { label: t("staff_admin.loading_audit") });
    const names = await namesFor(api, rows);
    pages = pages.slice(0, index + 1);
    if (rows.length === PAGE) pages.push(rows[rows.length - 1]);
    clear(
      body,
      dataTable(
        [{ title: t("common.when") }, { title: t("common.who") }, { title: t("staff_admin.what") }, { title: t("staff_admin.approved_by") }],
        rows.map((e) => [when(e.createdAt), e.staffName || "—", auditSentence(e, names), e.approverName || ""]),
        { empty: t("staff_admin.nothing_logged_yet"), test: "audit", rowProps: (i) => ({ dataset: { action: rows[i].action, entityId: rows[i].entityId || "" } }) },
      ),
      h(
        "div",
        { class: "pager" },
        h("button", { disabled: index === 0, onclick: () => { index--; loading(body, show); } }, t("common.newer")),
        h("span", { class: "muted" }, t("common.page_n", { n: index + 1 })),
        h("button", { dataset: { test: "audit-older" }, disabled: pages.length <= index + 1, onclick: () => { index++; loading(body, show); } }, t("common.older")),
      ),
    );
  };
  clear(into, panel(t("staff_admin.audit_log"), body));
  return {
    reload: () => loading(body, show),
    refresh: () => (index === 0 ? show().catch(() => {}) : undefined),
  };
}
