// The hub's realtime stream: hello with the token (and the last sequence seen, so a reconnect
// replays what was missed), events to the listeners, and a resync whenever the hub cannot replay
// (gap too large, or this client lagged): listeners then reload their state from the API.
// Reconnects with a growing pause (at most 4 s, so a restarted hub is found within seconds),
// asking the window host for the hub's address each time; pings keep idle proxies from closing the socket.

export class EventStream {
  constructor(api, topics) {
    this.api = api;
    this.topics = topics;
    this.seq = null;
    this.listeners = new Set();
    this.resyncs = new Set();
    this.states = new Set();
    this.refusals = new Set();
    this.socket = null;
    this.stopped = false;
    this.delay = 500;
    this.connected = false;
  }

  onEvent(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  onResync(fn) {
    this.resyncs.add(fn);
    return () => this.resyncs.delete(fn);
  }
  onState(fn) {
    this.states.add(fn);
    return () => this.states.delete(fn);
  }
  // `fn(code)` hears the hub's refusals: "revoked" when this device is revoked while connected,
  // "unauthorized" when a hello is refused. The stream goes on trying unless a listener stops it.
  onRefused(fn) {
    this.refusals.add(fn);
    return () => this.refusals.delete(fn);
  }

  start() {
    this.stopped = false;
    this.open();
    return this;
  }

  stop() {
    this.stopped = true;
    clearInterval(this.pinger);
    clearTimeout(this.retry);
    if (this.socket) this.socket.close();
  }

  setConnected(value) {
    this.connected = value;
    for (const fn of this.states) fn(value);
  }

  open() {
    const socket = new WebSocket(this.api.wsUrl());
    this.socket = socket;
    socket.onopen = () => {
      const hello = { type: "hello", token: this.api.endpoint.token, topics: this.topics };
      if (this.seq !== null) hello.since = this.seq;
      socket.send(JSON.stringify(hello));
      this.pinger = setInterval(() => socket.readyState === 1 && socket.send('{"type":"ping"}'), 20000);
    };
    socket.onmessage = (message) => this.receive(JSON.parse(message.data));
    socket.onclose = () => {
      clearInterval(this.pinger);
      this.setConnected(false);
      if (this.stopped) return;
      // The hub may have started again on another port: ask for its address before each try.
      this.retry = setTimeout(async () => {
        if (this.api.refreshEndpoint) await this.api.refreshEndpoint();
        if (!this.stopped) this.open();
      }, this.delay);
      this.delay = Math.min(this.delay * 2, 4000);
    };
    // The close that follows an error schedules the retry.
    socket.onerror = () => {};
  }

  receive(message) {
    if (message.type === "welcome") {
      this.delay = 500;
      const first = this.seq === null;
      this.latestAtWelcome = message.seq;
      if (first) this.seq = message.seq;
      this.setConnected(true);
      // A first connection after the screen loaded its state may have missed events between
      // that load and the welcome: one reload closes the gap.
      if (first) this.resync("welcome");
    } else if (message.type === "event") {
      this.seq = message.seq;
      for (const fn of this.listeners) fn(message);
    } else if (message.type === "error") {
      for (const fn of this.refusals) fn(message.code);
    } else if (message.type === "resync") {
      // Nothing before the welcome will be replayed: go on from there after the reload.
      this.seq = this.latestAtWelcome;
      this.resync(message.reason);
    }
  }

  resync(reason) {
    for (const fn of this.resyncs) fn(reason);
  }
}
