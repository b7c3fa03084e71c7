// The interface's start: asks the window host for this PC's role and the hub's address, then
// walks the road every register takes — first start, setup, sign-in, the shift — into the frame
// with its pages. A page at /area is a work area's window instead (the kitchen board).
import { busy } from "./lib/dom.js";
import { invoke, logError } from "./lib/bridge.js";
import { Api } from "./lib/api.js";
import { setCurrency } from "./lib/money.js";
import { t, setLanguage } from "./lib/i18n.js";
import { setPlace } from "./lib/zone.js";
import { show, failure, connect } from "./lib/shell.js";
import { startScreen } from "./screens/start.js";
import { setupScreen } from "./screens/setup.js";
import { signInScreen } from "./screens/signin.js";
import { openShiftScreen } from "./screens/shift.js";
import { frame } from "./screens/frame.js";
import { areaWindow } from "./screens/area_window.js";
import { tabletScreen, staffNeededScreen, TABLET_KEY, keepTabletPlace, tabletPlace, tabletWaitingScreen, unreachable } from "./screens/tablet.js";
import { can } from "./lib/can.js";
import { paths } from "./lib/paths.js";

const api = new Api();

window.addEventListener("error", (event) => logError("window", event.error || event.message));
window.addEventListener("unhandledrejection", (event) => logError("promise", event.reason));

let state = { location: null, shift: null, lastStaffId: null, stream: null };

async function main() {
  api.onDeviceRefused = () => {};
  // A table's tablet speaks the restaurant's language from its first word, hub or not.
  const guests = localStorage.getItem(TABLET_KEY) !== null;
  setLanguage((guests && tabletPlace().locale) || navigator.language);
  let device = null;
  try {
    device = await busy(invoke("get_device"), { label: t("common.starting") });
    if (device.role === "unset") return show(startScreen({ onRole: main }));
    if (!(await connect(api, main, guests ? { waiting: tabletWaitingScreen, label: t("tablet.connecting") } : {}))) return;
    const setup = await api.get(paths.setup, { session: false });
    if (!setup.completed) return show(setupScreen({ api, onDone: main }));
    state.location = setup.location;
    setCurrency(setup.location);
    setLanguage(setup.location.locale);
    setPlace(setup.location);
    // A PC that joined as a table's tablet is in the guests' hands: no sign-in, no shift.
    if (device.role === "terminal") {
      const me = await api.get(paths.thisDevice, { session: false });
      if (me.kind === "table") return guestTablet();
    }
    api.onSessionLost = () => signIn();
    if (api.session) {
      try {
        await api.get(paths.currentSession, {});
      } catch {
        api.setSession(null);
      }
    }
    if (!api.session) return signIn();
    await shiftGate({ ask: false });
  } catch (error) {
    logError("start", error);
    // A table's tablet the hub no longer knows (revoked, or a backup restored) is in front of
    // guests: they see a neutral word, and staff get the way to pair it again.
    if (device && device.role === "terminal" && error.status === 401 && localStorage.getItem(TABLET_KEY)) return tabletLost();
    // Without its hub a guests' tablet waits in the guests' words and tries again by itself.
    if (guests && device && device.role === "terminal" && unreachable(error)) {
      show(tabletWaitingScreen());
      return setTimeout(main, 2000);
    }
    failure(t("common.start_failed"), error, main);
  }
}

function tabletLost() {
  stopStream();
  api.onDeviceRefused = () => {};
  show(staffNeededScreen({ onPairAgain: main }));
}

function guestTablet() {
  stopStream();
  localStorage.setItem(TABLET_KEY, "1");
  keepTabletPlace(state.location);
  const tablet = tabletScreen({ api, restaurant: state.location.name, onLeft: () => { localStorage.removeItem(TABLET_KEY); stopStream(); main(); }, onLost: tabletLost });
  state.stream = tablet;
  show(tablet.element);
}

function stopStream() {
  if (state.stream) state.stream.stop();
  state.stream = null;
}

function enterFrame() {
  stopStream();
  state.stream = frame({ api, state, onLeave: signIn });
}

function signIn() {
  stopStream();
  show(
    signInScreen({
      api,
      restaurant: state.location && state.location.name,
      lastStaffId: state.lastStaffId,
      onSignedIn: () => shiftGate().catch((error) => logError("shift", error)),
    }),
  );
}

// After sign-in (`ask`), a register without an open shift offers to open one; "not now" goes on
// into the frame, where the back office needs no shift and the register's bar says when one is
// needed, with its button. A page reloaded in a session goes straight back to the frame.
async function shiftGate({ ask = true } = {}) {
  const current = await api.get(paths.currentShift, { label: t("shift.loading") });
  state.shift = current.shift || null;
  if (current.shift || !ask || !can(api, "open_shift")) return enterFrame();
  openShift({ offerLater: true });
}

// The frame's "Open shift" comes back here; `offerLater` is for the question after sign-in.
function openShift({ offerLater = false } = {}) {
  stopStream();
  show(
    openShiftScreen({
      api,
      staffName: api.session.staff.name,
      onOpened: (shift) => {
        state.shift = shift;
        enterFrame();
      },
      onLater: enterFrame,
      offerLater,
    }),
  );
}
state.openShift = () => openShift();

if (location.pathname === "/area" || location.pathname.startsWith("/area/")) areaWindow(api);
else main();
