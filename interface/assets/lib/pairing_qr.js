// The pairing QR code: the text a new device's camera reads to find and trust the hub, drawn as
// SVG with the QR generator the build packs from the machine's installed package.
import qrcode from "../vendor/qrcode.js";

// "kelpo://pair?h=<host:port>&fp=<fingerprint>&c=<code>". An IPv6 host is bracketed, as in an
// address bar, so the port stays apart from the address's own colons.
export function pairingText({ address, port, fingerprint, code }) {
  const host = address.includes(":") ? `[${address}]` : address;
  return `kelpo://pair?h=${host}:${port}&fp=${fingerprint}&c=${code}`;
}

// The texts of a shown code, one per LAN address (the first is the main one). None when no
// device could use them: the network listener is off (no fingerprint or port) or the hub has no
// LAN address.
export function pairingTexts(answer) {
  if (!answer.fingerprint || !answer.port) return [];
  return (answer.addresses || []).map((address) => ({
    address,
    text: pairingText({ address, port: answer.port, fingerprint: answer.fingerprint, code: answer.code }),
  }));
}

const SVG = "http://www.w3.org/2000/svg";
// The margin the QR standard asks for around the code, in modules.
const QUIET = 4;

// The QR code of `text` as an SVG element: dark modules on white (in the dark theme too, since
// readers expect dark on light), error correction M, sized by the element's CSS width.
export function qrSvg(text, label) {
  const qr = qrcode(0, "M");
  qr.addData(text, "Byte");
  qr.make();
  const count = qr.getModuleCount();
  const size = count + 2 * QUIET;
  let path = "";
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (qr.isDark(row, col)) path += `M${col + QUIET} ${row + QUIET}h1v1h-1z`;
    }
  }
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", `0 0 ${size} ${size}`);
  svg.setAttribute("shape-rendering", "crispEdges");
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", label);
  const paper = document.createElementNS(SVG, "rect");
  paper.setAttribute("width", String(size));
  paper.setAttribute("height", String(size));
  paper.setAttribute("fill", "#fff");
  const modules = document.createElementNS(SVG, "path");
  modules.setAttribute("d", path);
  modules.setAttribute("fill", "#000");
  svg.append(paper, modules);
  return svg;
}
