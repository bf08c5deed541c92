// Small definitions for the host's path and event services, evaluated after the
// bridge script with { sep, delimiter }: the platform's path separator and list
// delimiter, and the helpers that add and remove an event listener.
(function (config) {
  "use strict";

  const bridge = window.__HOST_BRIDGE__;
  if (!bridge) return;

  // Event id (from the host) -> the page callback id that receives the events.
  const listeners = new Map();

  function listen(event, handler, target) {
    const callbackId = bridge.registerCallback(handler, false);
    const args = { event: event, handler: callbackId };
    if (target !== undefined) args.target = target;
    return bridge.invoke("plugin:event|listen", args).then(
      function (eventId) {
        listeners.set(eventId, callbackId);
        return eventId;
      },
      function (error) {
        bridge.unregisterCallback(callbackId);
        throw error;
      },
    );
  }

  // Stops delivery at once, even before the host has handled the unlisten command.
  function unregisterListener(event, eventId) {
    const callbackId = listeners.get(eventId);
    if (callbackId !== undefined) {
      listeners.delete(eventId);
      bridge.unregisterCallback(callbackId);
    }
    return bridge.invoke("plugin:event|unlisten", { event: event, eventId: eventId });
  }

  const fixed = { enumerable: true, writable: false, configurable: false };
  Object.defineProperties(bridge, {
    path: Object.assign(
      { value: Object.freeze({ sep: config.sep, delimiter: config.delimiter }) },
      fixed,
    ),
    event: Object.assign(
      { value: Object.freeze({ listen: listen, unregisterListener: unregisterListener }) },
      fixed,
    ),
  });
})
