// The page's way into the host, installed before any script of the page runs.
// The host evaluates this function expression with its configuration:
//   { key, handler, followUpOrigin }
// key: this run's bridge key (hex); handler: the name of the script message handler
// (window.webkit.messageHandlers.<handler>); followUpOrigin: where large channel
// messages are fetched from.
//
// The host answers every message that carries the key with a batch: a JSON array of
// deliveries in its sending order, {id, value} (call callback `id` with `value`) or
// {id, fetch} (fetch a large channel envelope by its data id, then call `id` with it).
// An invoke's reply carries what was queued when the command had been dispatched; one
// "pull" message always waits in the host for whatever comes later (channel messages,
// events, answers of long-running commands).
(function (config) {
  "use strict";

  const CHANNEL_PREFIX = "__CHANNEL__:";
  // The key stays in this closure: only the posting code below ever reads it.
  const key = config.key;
  const callbacks = new Map();

  // Random ids are drawn from the system's source a few dozen at a time: one call per
  // id was a measurable part of every command's round trip.
  const idPool = new Uint32Array(64);
  let idNext = idPool.length;
  function freshId() {
    let id;
    do {
      if (idNext === idPool.length) {
        window.crypto.getRandomValues(idPool);
        idNext = 0;
      }
      id = idPool[idNext++];
    } while (callbacks.has(id));
    return id;
  }

  function registerCallback(callback, once) {
    const id = freshId();
    callbacks.set(id, function (value) {
      if (once) callbacks.delete(id);
      if (typeof callback === "function") return callback(value);
      return undefined;
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // One value for a callback id.
  function deliver(id, value) {
    const callback = callbacks.get(id);
    if (callback === undefined) {
      console.warn("[kinlume bridge] no callback with id " + id + "; the host's value was dropped");
      return;
    }
    callback(value);
  }

  // A channel message too large to travel in a batch: the envelope is fetched by its
  // data id and delivered like a small one. Fetches can finish in any order, which is
  // what the channel's ordering buffer is for.
  function fetchHeld(id, dataId) {
    const url = config.followUpOrigin + "/channel/" + encodeURIComponent(String(dataId));
    return fetch(url)
      .then(function (response) {
        if (!response.ok) throw new Error("status " + response.status);
        return response.text();
      })
      .then(function (text) {
        deliver(id, JSON.parse(text));
      })
      .catch(function (error) {
        console.error("[kinlume bridge] could not fetch channel message " + dataId + ": " + error);
      });
  }

  function receive(batch) {
    if (typeof batch !== "string") return false; // not answered by the host's bridge
    let deliveries;
    try {
      deliveries = JSON.parse(batch);
    } catch (error) {
      console.error("[kinlume bridge] unreadable batch from the host: " + error);
      return false;
    }
    for (const item of deliveries) {
      if (item.fetch !== undefined) fetchHeld(item.id, item.fetch);
      else deliver(item.id, item.value);
    }
    return true;
  }

  function ignore() {}

  // Returns the promise of the host's reply.
  function post(message) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[config.handler];
    if (!handler) throw new Error("the host's message handler is missing");
    return handler.postMessage(JSON.stringify(message));
  }

  // Waits in the host for the next deliveries, then waits again. A reply that is not a
  // batch means no bridge answers any more (the host is ending): the loop stops.
  function pull() {
    let reply;
    try {
      reply = post({ pull: true, key: key });
    } catch (error) {
      return;
    }
    reply.then(function (batch) {
      if (receive(batch)) pull();
    }, ignore);
  }

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      // Two once-callbacks that take each other along: whichever the host calls settles
      // the promise and frees both ids.
      function forget() {
        callbacks.delete(resolveId);
        callbacks.delete(rejectId);
      }
      // Each id is registered before the next is drawn, so the two never coincide.
      const resolveId = freshId();
      callbacks.set(resolveId, function (value) {
        forget();
        resolve(value);
      });
      const rejectId = freshId();
      callbacks.set(rejectId, function (error) {
        forget();
        reject(error);
      });
      try {
        post({
          cmd: cmd,
          callback: resolveId,
          error: rejectId,
          payload: args === undefined ? {} : args,
          options: options === undefined ? null : options,
          key: key,
        }).then(receive, ignore);
      } catch (error) {
        forget();
        reject(error);
      }
    });
  }

  // A channel: one callback id that stays registered, and a buffer that restores the
  // host's sending order. Envelopes are { index, message } and, once the owning command
  // has finished, { end: true, index: number of messages sent }.
  function createChannel(onmessage) {
    let handler = typeof onmessage === "function" ? onmessage : null;
    let next = 0;
    let end = null;
    const early = new Map();

    function hand(message) {
      if (handler === null) return; // a channel without a handler drops its messages
      try {
        handler(message);
      } catch (error) {
        console.error(error);
      }
    }

    const id = registerCallback(function (envelope) {
      if (envelope === null || typeof envelope !== "object") return;
      const index = envelope.index;
      if (!Number.isInteger(index) || index < 0) return;
      if (envelope.end === true) {
        if (index === next) unregisterCallback(id);
        else end = index;
        return;
      }
      if (index !== next) {
        if (index > next) early.set(index, envelope.message);
        return;
      }
      next += 1;
      hand(envelope.message);
      while (early.has(next)) {
        const message = early.get(next);
        early.delete(next);
        next += 1;
        hand(message);
      }
      if (end !== null && next === end) unregisterCallback(id);
    }, false);

    return {
      id: id,
      get onmessage() {
        return handler;
      },
      set onmessage(value) {
        handler = typeof value === "function" ? value : null;
      },
      toJSON: function () {
        return CHANNEL_PREFIX + id;
      },
    };
  }

  const bridge = {};
  const fixed = { enumerable: true, writable: false, configurable: false };
  Object.defineProperties(bridge, {
    invoke: Object.assign({ value: invoke }, fixed),
    registerCallback: Object.assign({ value: registerCallback }, fixed),
    unregisterCallback: Object.assign({ value: unregisterCallback }, fixed),
    createChannel: Object.assign({ value: createChannel }, fixed),
  });
  Object.defineProperty(window, "__HOST_BRIDGE__", {
    value: bridge,
    enumerable: false,
    writable: false,
    configurable: true,
  });
  pull();
})
