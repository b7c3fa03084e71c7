// A bar chart in SVG of our own: labelled bars scaled to the largest value, with a few grid
// lines. Built with DOM calls (no markup from data), so labels are always text.
const NS = "http://www.w3.org/2000/svg";

function svg(tag, attrs, text) {
  const el = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  if (text !== undefined) el.textContent = text;
  return el;
}

// The axis's lines: 0 and round values up to the top, one, two or five times a power of ten
// apart, at most three lines besides 0 ($50, $100, $150 for a top of $166.21, never the top's
// own odd figure), each a whole value drawn at its own height; only 0 when every value is 0.
// `step` is the line's height as a share of the top.
export function axisSteps(max, format) {
  if (max <= 0) return [{ step: 0, label: format(0) }];
  let power = 1;
  while (Math.floor(max / (power * 10)) > 3) power *= 10;
  const gap = [1, 2, 5, 10].map((m) => m * power).find((g) => Math.floor(max / g) <= 3);
  const steps = [];
  for (let value = 0; value <= max; value += gap) steps.push({ value, step: value / max, label: format(value) });
  return steps;
}

// The width of an axis label in the chart's own font (office.css: 12px system-ui), measured on a
// canvas since the chart is built before it is on the page; a wide guess where none can measure.
let measure = null;
function axisTextWidth(text) {
  if (measure === null) {
    const context = document.createElement("canvas").getContext("2d");
    if (context) context.font = "12px system-ui, sans-serif";
    measure = context || false;
  }
  return measure ? measure.measureText(text).width : text.length * 8;
}

// points: [{label, value}]; `format(value)` writes the values on the axis and in the tooltips.
// The chart is drawn at the width it is shown at, one unit of its drawing to a pixel, so its
// labels keep the sheet's 12 px on a phone as on a wide screen (a drawing scaled down to fit
// wrote them at 6 px); it draws itself again when its width changes. Labels too long for their
// bar's place are turned aslant, with room made for them below; bars too narrow for a label
// each are labelled one in every few.
export function barChart(points, { title, format = String, height = 220 } = {}) {
  const chart = svg("svg", { class: "chart", role: "img", "aria-label": title || "" });
  let drawn = 0;
  const draw = (width) => {
    drawn = width;
    const { elements, total } = drawing(points, { title, format, height, width });
    chart.replaceChildren(...elements);
    chart.setAttribute("viewBox", `0 0 ${width} ${total}`);
  };
  // Before it is on the page its width is not known: a wide screen's guess.
  draw(Math.max(640, points.length * 36 + 40));
  if (typeof ResizeObserver === "function") {
    // Drawn again on the next frame, not inside the observer: a new height may bring a scroll
    // bar that narrows the chart again, which the browser reports as a loop when done at once.
    let asked = false;
    new ResizeObserver(() => {
      if (asked) return;
      asked = true;
      requestAnimationFrame(() => {
        asked = false;
        const width = Math.round(chart.getBoundingClientRect().width);
        if (width > 0 && width !== drawn) draw(width);
      });
    }).observe(chart);
  }
  return chart;
}

// The chart's elements for a drawing `width` units wide, and the drawing's height.
function drawing(points, { title, format, height, width }) {
  const out = [];
  const peak = Math.max(0, ...points.map((p) => p.value));
  const steps = axisSteps(peak, format);
  // The axis's column is as wide as its longest label, so no label loses its first digits.
  const left = Math.ceil(Math.max(40, ...steps.map((s) => axisTextWidth(s.label))) + 12);
  const slot = Math.max(1, width - left) / Math.max(1, points.length);
  const longest = Math.max(0, ...points.map((p) => String(p.label).length));
  const aslant = longest * 7 > slot;
  // An aslant label needs about a line's height (14 px) of the axis beside the next one.
  const every = aslant ? Math.max(1, Math.ceil(16 / slot)) : 1;
  const bottom = aslant ? Math.min(120, 16 + longest * 5) : 28;
  const top = 12;
  const inner = height - top - 28;
  const total = height + (bottom - 28);
  const max = Math.max(1, peak);
  if (title) out.push(svg("title", {}, title));
  for (const { step, label } of steps) {
    const y = top + inner - inner * step;
    out.push(svg("line", { class: "grid", x1: left, x2: width, y1: y, y2: y }));
    out.push(svg("text", { class: "axis", x: left - 6, y: y + 4, "text-anchor": "end" }, label));
  }
  points.forEach((p, i) => {
    const barHeight = (inner * Math.max(0, p.value)) / max;
    const barWidth = Math.max(1, Math.min(slot * 0.7, 56));
    const x = left + i * slot + (slot - barWidth) / 2;
    const bar = svg("rect", { class: "bar", x, y: top + inner - barHeight, width: barWidth, height: barHeight, rx: 3, "data-label": p.label, "data-value": p.value });
    bar.append(svg("title", {}, `${p.label}: ${format(p.value)}`));
    out.push(bar);
    if (i % every) return;
    const labelX = x + barWidth / 2;
    const labelY = top + inner + 18;
    out.push(
      aslant
        ? svg("text", { x: labelX, y: labelY, "text-anchor": "end", transform: `rotate(-35 ${labelX} ${labelY})` }, p.label)
        : svg("text", { x: labelX, y: labelY, "text-anchor": "middle" }, p.label),
    );
  });
  return { elements: out, total };
}
