// A bar chart in SVG of our own: labelled bars scaled to the largest value, with a few grid
// lines. Built with DOM calls (no markup from data), so labels are always text.
const NS = "http://www.w3.org/2000/svg";

function svg(tag, attrs, text) {
  const el = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  if (text !== undefined) el.textContent = text;
  return el;
}

// points: [{label, value}]; `format(value)` writes the values on the axis and in the tooltips.
export function barChart(points, { title, format = String, height = 220 } = {}) {
  // A few bars keep a bar's width, so a one-day period does not draw one wall of colour.
  const width = Math.max(640, points.length * 36 + 60);
  const left = 56;
  const bottom = 28;
  const top = 12;
  const inner = height - bottom - top;
  const max = Math.max(1, ...points.map((p) => p.value));
  const chart = svg("svg", { class: "chart", viewBox: `0 0 ${width} ${height}`, role: "img", "aria-label": title || "Chart" });
  if (title) chart.append(svg("title", {}, title));
  for (const step of [0, 0.5, 1]) {
    const y = top + inner - inner * step;
    chart.append(svg("line", { class: "grid", x1: left, x2: width, y1: y, y2: y }));
    chart.append(svg("text", { class: "axis", x: left - 6, y: y + 4, "text-anchor": "end" }, format(Math.round(max * step))));
  }
  const slot = (width - left) / Math.max(1, points.length);
  points.forEach((p, i) => {
    const barHeight = (inner * Math.max(0, p.value)) / max;
    const barWidth = Math.min(slot * 0.7, 56);
    const x = left + i * slot + (slot - barWidth) / 2;
    const bar = svg("rect", { class: "bar", x, y: top + inner - barHeight, width: barWidth, height: barHeight, rx: 3, "data-label": p.label, "data-value": p.value });
    bar.append(svg("title", {}, `${p.label}: ${format(p.value)}`));
    chart.append(bar);
    chart.append(svg("text", { x: x + barWidth / 2, y: height - 10, "text-anchor": "middle" }, p.label));
  });
  return chart;
}
