// The pages' only road to the native side: commands (invoke) and events (listen, emit).
//
// Wire format, shared with the host (src/platform/linux/host.cpp):
//   page -> native: webkit.messageHandlers.capsulon.postMessage(JSON text of {cmd, args})
//                   resolves with JSON text of {"ok": value} or {"err": value}
//   native -> page: window.__CAPSULON_IPC__.dispatch({event, payload}, [[handler, listenerId], ...])
//                   (for a state event, also right after a listen call, before its answer)

const callbacks = new Map();
let nextCallback = 1;

function registerCallback(fn) {
  const id = nextCallback++;
  callbacks.set(id, fn);
  return id;
}

function dispatch(message, targets) {
  for (const [handler, listenerId] of targets) {
    const fn = callbacks.get(handler);
    if (fn) fn({ event: message.event, id: listenerId, payload: message.payload });
  }
}

if (!window.__CAPSULON_IPC__) {
  Object.defineProperty(window, "__CAPSULON_IPC__", { value: Object.freeze({ dispatch }) });
}

function serialise(value) {
  return JSON.stringify(value, (_key, v) => {
    if (v instanceof Map) return Object.fromEntries(v);
    if (v instanceof ArrayBuffer) return Array.from(new Uint8Array(v));
    if (ArrayBuffer.isView(v)) return Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    return v;
  });
}

export async function invoke(cmd, args = {}, _options = undefined) {
  const channel = window.webkit?.messageHandlers?.capsulon;
  if (!channel) throw "native channel unavailable";
  const replyText = await channel.postMessage(serialise({ cmd, args: args ?? {} }));
  const reply = JSON.parse(replyText);
  if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
  return reply.ok ?? null;
}

function targetOf(options) {
  const target = options?.target;
  if (typeof target === "string") return { kind: "AnyLabel", label: target };
  if (target && typeof target === "object") return target;
  return { kind: "Any" };
}

export async function listen(event, handler, options = undefined) {
  const handlerId = registerCallback(handler);
  let eventId;
  try {
    eventId = await invoke("plugin:event|listen", { event, target: targetOf(options), handler: handlerId });
  } catch (error) {
    callbacks.delete(handlerId);
    throw error;
  }
  return async () => {
    callbacks.delete(handlerId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

export async function once(event, handler, options = undefined) {
  let unlisten = null;
  let fired = false;
  unlisten = await listen(
    event,
    (ev) => {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten();
      handler(ev);
    },
    options,
  );
  // The host sends a remembered state as soon as it records the listener, which can be
  // before the listen call has been answered.
  if (fired) unlisten();
  return unlisten;
}

export async function emit(event, payload) {
  await invoke("plugin:event|emit", { event, payload });
}

export async function emitTo(target, event, payload) {
  const resolved = typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
  await invoke("plugin:event|emit_to", { target: resolved, event, payload });
}

export async function closeResource(rid) {
  return invoke("plugin:resources|close", { rid });
}
