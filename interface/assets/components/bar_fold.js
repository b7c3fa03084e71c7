// A bar that never grows wider than the screen: what does not fit folds, in the order given,
// into a "More" menu at the bar's end; what is never given (Requests, the live state) stays.
// Each fold is the element itself, hidden in the bar; its entry in the menu taps it, so a page
// button keeps its one handler and its state.
import { h } from "../lib/dom.js";
import { t } from "../lib/i18n.js";

// `bar` is the element that must fit; `foldable` the elements to fold, first to go first.
// Answers {fit}: call it after something in the bar changed its width (a count, a name).
export function foldingBar(bar, foldable) {
  const more = h("button", { type: "button", class: "more", dataset: { test: "more" }, "aria-haspopup": "menu", "aria-expanded": "false", hidden: true }, t("chart.more"));
  const menu = h("div", { class: "more-menu", role: "menu", dataset: { test: "more-menu" }, hidden: true });
  bar.append(more, menu);

  const close = () => {
    menu.hidden = true;
    more.setAttribute("aria-expanded", "false");
  };
  const openMenu = () => {
    const folded = foldable.filter((el) => el.classList.contains("folded") && !el.hidden);
    menu.replaceChildren(
      ...folded.map((el) => {
        // Text in the bar (who is signed in) folds as text, not as a control that does nothing.
        if (el.tagName !== "BUTTON") return h("span", { class: "more-label", dataset: { test: "more-entry", of: el.dataset.test || "" } }, el.textContent);
        const entry = h("button", { type: "button", role: "menuitem", dataset: { test: "more-entry", path: el.dataset.path || "", of: el.dataset.test || "" } }, el.textContent);
        if (el.getAttribute("aria-current") === "page") entry.setAttribute("aria-current", "page");
        entry.addEventListener("click", () => {
          close();
          el.click();
        });
        return entry;
      }),
    );
    menu.hidden = false;
    more.setAttribute("aria-expanded", "true");
    const first = menu.querySelector("button");
    if (first) first.focus();
  };
  more.addEventListener("click", () => (menu.hidden ? openMenu() : close()));
  menu.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      close();
      more.focus();
    }
  });
  document.addEventListener("pointerdown", (event) => {
    if (!menu.hidden && !menu.contains(event.target) && event.target !== more) close();
  });

  const overflows = () => bar.scrollWidth > bar.clientWidth + 1;
  const fit = () => {
    for (const el of foldable) el.classList.remove("folded");
    more.hidden = true;
    if (!overflows()) return close();
    more.hidden = false;
    for (const el of foldable) {
      if (!overflows()) break;
      el.classList.add("folded");
    }
    if (!menu.hidden) openMenu();
  };
  window.addEventListener("resize", fit);
  return { fit, stop: () => window.removeEventListener("resize", fit) };
}
