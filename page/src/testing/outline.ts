// Test helper: an element tree as indented lines of tag, attributes and own text, for comparing whole screens.

const GLYPH_ATTRIBUTES = ["class", "width", "height"];

function describe(element: Element): string {
  const tag = element.tagName.toLowerCase();
  const names = tag === "svg" ? GLYPH_ATTRIBUTES : element.getAttributeNames().filter((name) => name !== "value").sort();
  const parts = [tag, ...names.map((name) => `${name}=${JSON.stringify(element.getAttribute(name))}`)];
  const ownText = Array.from(element.childNodes)
    .filter((node) => node.nodeType === Node.TEXT_NODE)
    .map((node) => node.textContent ?? "")
    .join("");
  if (ownText !== "") parts.push(JSON.stringify(ownText));
  return parts.join(" ");
}

/** Each element below `root` (the root itself included), glyphs shown without their drawing. */
export function outline(root: Element, depth = 0): string[] {
  const lines = [`${"  ".repeat(depth)}${describe(root)}`];
  if (root.tagName.toLowerCase() === "svg") return lines;
  for (const child of Array.from(root.children)) lines.push(...outline(child, depth + 1));
  return lines;
}
