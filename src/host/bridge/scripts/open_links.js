// Hands a clicked web, mail or telephone link that is meant to open a new window (or
// is clicked with Ctrl or Shift) to the system's handler instead of the web view.
(function () {
  "use strict";

  const bridge = window.__HOST_BRIDGE__;
  if (!bridge) return;

  const SCHEMES = ["http:", "https:", "mailto:", "tel:"];

  function nearestLink(event) {
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    for (const node of path) {
      if (node && node.nodeType === 1 && node.localName === "a") return node;
    }
    return null;
  }

  // Registered on the window in the bubbling phase, so the page's own handlers have
  // had their chance to cancel the click first.
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (link === null || !link.getAttribute("href") || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (_) {
      return;
    }
    if (!SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke("plugin:opener|open_url", { url: link.href }).catch(function (error) {
      console.warn("[kinlume bridge] could not open " + link.href + ": " + error);
    });
  });
})
