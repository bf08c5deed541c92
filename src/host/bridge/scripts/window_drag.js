// Window dragging for pages that mark a drag region: a left-button press on an element
// with the data-kinlume-drag-region attribute moves the window, a double click toggles
// maximisation. The console marks no element, so this stays idle there.
(function () {
  "use strict";

  const bridge = window.__HOST_BRIDGE__;
  if (!bridge) return;

  const ATTRIBUTE = "data-kinlume-drag-region";

  function isDragRegion(target) {
    if (!target || typeof target.getAttribute !== "function") return false;
    const value = target.getAttribute(ATTRIBUTE);
    return value !== null && value !== "false";
  }

  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0 || !isDragRegion(event.target)) return;
    event.preventDefault();
    const command =
      event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    bridge.invoke(command).catch(function (error) {
      console.warn("[kinlume bridge] " + command + ": " + error);
    });
  });
})
