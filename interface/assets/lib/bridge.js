import { t } from "./i18n.js";
// The window host's command bridge. A failure is answered as a CommandError object
// ({code, message}) or a bare text; both become a BridgeError with a `message` for the screen.

export class BridgeError extends Error {
  constructor(answer) {
    const text = typeof answer === "string" ? answer : (answer && answer.message) || t("rt.the_app_did_not_answer");
    super(text);
    this.code = (answer && answer.code) || null;
  }
}

export async function invoke(name, args = {}) {
  const host = window.kelpo && window.kelpo.invoke;
  if (!host) throw new BridgeError(t("rt.this_page_is_not_running_inside_the_kelpo_app"));
  try {
    return await host(name, args);
  } catch (answer) {
    throw answer instanceof Error && !(answer instanceof BridgeError) ? new BridgeError(answer.message) : new BridgeError(answer);
  }
}

// Interface faults go to the app's log as well as the console.
export function logError(context, error) {
  const message = error && error.stack ? error.stack : String(error);
  invoke("log_error", { context, message }).catch(() => {});
}
