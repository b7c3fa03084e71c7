// The hub's API over the loopback address and token that the window host hands out
// (`get_hub_endpoint`). Every call runs under the busy indicator; every failure becomes an
// ApiError carrying the hub's own `message`, its `code` and, for a refused form, the field errors
// keyed by field path, so a screen can put each one beside its field. The message is in the
// interface's language, from the code (the hub's own English text is kept as `hubMessage`).
// The paths themselves are named once, in `paths.js`.
import { invoke } from "./bridge.js";
import { busy } from "./dom.js";
import { errorText, t } from "./i18n.js";
import { paths } from "./paths.js";

// The hub's refusal of a request for `path` (the path names what a `not_found` is about).
export class ApiError extends Error {
  constructor(status, body, path = "") {
    const error = (body && body.error) || {};
    super(errorText(error.code, error.message, status, error.details, path));
    this.hubMessage = error.message || null;
    this.status = status;
    this.code = error.code || null;
    this.details = error.details || {};
    // "taxRates.0.name" -> "required"
    this.fields = new Map((this.details.fields || []).map((f) => [f.field, f.code]));
  }
}

const SESSION_KEY = "kelpo.session";

export class Api {
  constructor() {
    this.endpoint = null; // {url, token}
    this.session = readSession(SESSION_KEY, localStorage);
    this.sessionStore = localStorage;
    this.sessionKey = SESSION_KEY;
    this.photos = new Map(); // photo URL -> blob: URL
    this.onSessionLost = () => {};
    // Runs when the hub refuses this device itself (revoked, or unknown after a restore).
    this.onDeviceRefused = () => {};
  }

  // The endpoint is asked for once per page; a hub that is still starting answers an error,
  // which the caller shows and retries.
  // The hub's listener may open a moment after the endpoint is known, so the hub is asked once
  // too; the caller retries while either fails.
  async connect() {
    const endpoint = await invoke("get_hub_endpoint");
    try {
      const response = await fetch(endpoint.url + paths.health, { cache: "no-store" });
      if (!response.ok) throw new ApiError(response.status, null);
    } catch (error) {
      throw error instanceof ApiError ? error : new ApiError(0, null);
    }
    this.endpoint = endpoint;
    return endpoint;
  }

  // The hub's loopback port and token change at every start of the app: after a call or the
  // stream fails to reach it, the endpoint is asked for again. Several failures at once ask once.
  // Answers whether the endpoint changed.
  refreshEndpoint() {
    if (!this.refreshing) {
      this.refreshing = (async () => {
        try {
          const next = await invoke("get_hub_endpoint");
          const changed = !this.endpoint || next.url !== this.endpoint.url || next.token !== this.endpoint.token;
          if (next && next.url) this.endpoint = next;
          return changed;
        } catch {
          return false; // the app itself is not back yet; the caller tries again later
        } finally {
          this.refreshing = null;
        }
      })();
    }
    return this.refreshing;
  }

  // An area window keeps its own screen session, apart from the register's.
  useSessionStore(store, key) {
    this.sessionStore = store;
    this.sessionKey = key;
    this.session = readSession(key, store);
  }

  setSession(session) {
    this.session = session;
    if (session) this.sessionStore.setItem(this.sessionKey, JSON.stringify(session));
    else this.sessionStore.removeItem(this.sessionKey);
  }

  // The realtime address beside the API: ws://127.0.0.1:PORT/api/v1/ws.
  wsUrl() {
    return this.endpoint.url.replace(/^http/, "ws") + paths.ws;
  }

  // `headers` adds to the usual ones (a manager's approval travels as X-Override-Token).
  async request(method, path, { body, label, button, session = true, idempotencyKey, headers: extra } = {}) {
    const headers = { ...extra };
    if (body !== undefined) headers["content-type"] = "application/json";
    if (session && this.session) headers["x-staff-session"] = this.session.token;
    // One key per action: a retried send of the same action is answered from the hub's record.
    if (method === "POST") headers["idempotency-key"] = idempotencyKey || crypto.randomUUID();
    const send = () =>
      fetch(this.endpoint.url + path, {
        method,
        headers: { ...headers, authorization: `Bearer ${this.endpoint.token}` },
        body: body === undefined ? undefined : JSON.stringify(body),
        cache: "no-store",
      });
    const run = async () => {
      let response;
      try {
        response = await send();
      } catch {
        // A hub that started again listens elsewhere: one more try at its new address, with the
        // same idempotency key, so a call that did reach the old hub is answered from its record.
        if (!(await this.refreshEndpoint())) throw new ApiError(0, null);
        try {
          response = await send();
        } catch {
          throw new ApiError(0, null);
        }
      }
      const text = await response.text();
      const parsed = text ? safeJson(text) : null;
      if (!response.ok) {
        const error = new ApiError(response.status, parsed, path);
        if (error.code === "staff_session_required" && this.session) {
          this.setSession(null);
          this.onSessionLost(error);
        }
        if (error.code === "unauthorized") this.onDeviceRefused(error);
        throw error;
      }
      return parsed;
    };
    return busy(run, { label: label || (method === "GET" ? t("common.loading") : t("common.saving")), button });
  }

  get(path, options) {
    return this.request("GET", path, options);
  }
  post(path, body, options = {}) {
    return this.request("POST", path, { ...options, body });
  }
  put(path, body, options = {}) {
    return this.request("PUT", path, { ...options, body });
  }
  patch(path, body, options = {}) {
    return this.request("PATCH", path, { ...options, body });
  }
  del(path, options) {
    return this.request("DELETE", path, options);
  }

  // A product photo as a blob: URL. The page may not load images from the API by address (the
  // window's policy has no loopback image source), so the bytes come through fetch with the
  // token. The photo URL changes with the photo, so a fetched one is kept for the page's life.
  async photo(photoUrl) {
    if (this.photos.has(photoUrl)) return this.photos.get(photoUrl);
    const origin = new URL(this.endpoint.url).origin;
    const headers = { authorization: `Bearer ${this.endpoint.token}` };
    if (this.session) headers["x-staff-session"] = this.session.token;
    const response = await fetch(origin + photoUrl, { headers });
    if (!response.ok) throw new ApiError(response.status, null);
    const url = URL.createObjectURL(await response.blob());
    this.photos.set(photoUrl, url);
    return url;
  }
}

function safeJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function readSession(key, store) {
  const text = store.getItem(key);
  return text ? safeJson(text) : null;
}
