// The tablet's own sheet, added once to the page whichever tablet screen is drawn first.
import { h } from "../../lib/dom.js";

export function useTabletSheet() {
  if (!document.getElementById("tablet-sheet")) document.head.append(h("link", { id: "tablet-sheet", rel: "stylesheet", href: "/assets/tablet.css" }));
}
