import { errorText, t } from "./i18n.js";
// The window host's command bridge. A failure is answered as a CommandError object
// ({code, message}) or a bare text; both become a BridgeError with a `message` for the screen,
// in the interface's words where the code is one the tables know (the host's texts are English).

export class BridgeError extends Error {
  constructor(answer) {
    const message = typeof answer === "string" ? answer : (answer && answer.message) || null;
    const code = (answer && answer.code) || null;
    super(code ? errorText(code, message, 0) : message || t("hub.app_silent"));
    this.hostMessage = message;
    this.code = (answer && answer.code) || null;
    this.unreachable = false;
  }
}

function unreachable() {
  const error = new BridgeError(t("error.unreachable"));
  error.unreachable = true;
  return error;
}

export async function invoke(name, args = {}) {
  const host = window.kelpo && window.kelpo.invoke;
  if (!host) throw new BridgeError(t("hub.outside_app"));
  try {
    return await host(name, args);
  } catch (answer) {
    // A host reached over the network (the headless app) that cannot be reached fails with the
    // browser's own English TypeError: say what it means instead.
    if (answer instanceof TypeError) throw unreachable();
    throw answer instanceof Error && !(answer instanceof BridgeError) ? new BridgeError(answer.message) : new BridgeError(answer);
  }
}

// Interface faults go to the app's log as well as the console.
export function logError(context, error) {
  const message = error && error.stack ? error.stack : String(error);
  invoke("log_error", { context, message }).catch(() => {});
}

// Leaves the hub. The app starts again at once, so a call that worked never gets its answer:
// answers once the started app answers again (as a device with no role), and throws the app's
// refusal, or the unreachable error when it is not back within about 30 s.
export async function leaveHub() {
  try {
    await invoke("leave_hub");
  } catch (error) {
    if (!error.unreachable) throw error;
  }
  for (let attempt = 0; attempt < 120; attempt++) {
    try {
      const device = await invoke("get_device");
      if (device.role === "unset") return;
    } catch (error) {
      if (!error.unreachable) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw unreachable();
}
