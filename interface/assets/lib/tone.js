import { t } from "./i18n.js";
// Short tones made on the spot with Web Audio (no sound file): a new ticket, a guest's request,
// food that is ready. One switch per device mutes them all; it is kept with the page's storage.
const MUTE_KEY = "kelpo.sound";
const SHAPES = {
  ticket: [[880, 0, 0.12], [1175, 0.14, 0.16]],
  request: [[660, 0, 0.14], [660, 0.2, 0.14]],
  ready: [[523, 0, 0.12], [659, 0.13, 0.12], [784, 0.26, 0.2]],
};

let context = null;
function audio() {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return null;
  if (!context) context = new Context();
  return context;
}
// A browser lets a page sound only after a person touched it: the first tap wakes the context.
document.addEventListener("pointerdown", () => {
  if (context && context.state === "suspended") context.resume().catch(() => {});
}, { capture: true });

export function muted() {
  return localStorage.getItem(MUTE_KEY) === "off";
}
export function setMuted(off) {
  if (off) localStorage.setItem(MUTE_KEY, "off");
  else localStorage.removeItem(MUTE_KEY);
}

// Plays the tone of `kind` ("ticket", "request", "ready") unless muted.
export function tone(kind) {
  if (muted()) return;
  const ctx = audio();
  if (!ctx) return;
  if (ctx.state === "suspended") ctx.resume().catch(() => {});
  const start = ctx.currentTime + 0.02;
  for (const [hz, at, length] of SHAPES[kind] || SHAPES.ticket) {
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = "sine";
    osc.frequency.value = hz;
    gain.gain.setValueAtTime(0.0001, start + at);
    gain.gain.exponentialRampToValueAtTime(0.3, start + at + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + at + length);
    osc.connect(gain).connect(ctx.destination);
    osc.start(start + at);
    osc.stop(start + at + length + 0.02);
  }
}

// A button that switches the sound on and off, saying which it is.
export function soundSwitch(h) {
  const button = h("button", { type: "button", class: "sound", dataset: { test: "sound" } });
  const paint = () => {
    button.textContent = muted() ? t("sound.sound_off") : t("sound.sound_on");
    button.setAttribute("aria-pressed", String(!muted()));
  };
  button.addEventListener("click", () => {
    setMuted(!muted());
    paint();
    if (!muted()) tone("ticket");
  });
  paint();
  return button;
}
