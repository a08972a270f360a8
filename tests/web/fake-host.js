// Stands in for the native host in browser tests: records every invoke, answers
// from a reply table, and fires events to the listeners the page registered.
// Injected before any page script (playwright addInitScript).
(() => {
  const state = {
    calls: [],
    replies: {}, // cmd -> value | {error: text} | (args) => value
    listeners: [], // {event, handler, id}
    nextListener: 1,
  };
  const answer = (value) => JSON.stringify({ ok: value === undefined ? null : value });
  const reject = (error) => JSON.stringify({ err: error });

  async function postMessage(text) {
    const { cmd, args } = JSON.parse(text);
    state.calls.push({ cmd, args, at: Date.now() });
    if (cmd === "plugin:event|listen") {
      const id = state.nextListener++;
      state.listeners.push({ event: args.event, handler: args.handler, id });
      return answer(id);
    }
    if (cmd === "plugin:event|unlisten") {
      state.listeners = state.listeners.filter((l) => l.id !== args.eventId);
      return answer(null);
    }
    let reply = state.replies[cmd];
    if (typeof reply === "function") {
      try {
        reply = await reply(args);
      } catch (error) {
        return reject(String(error));
      }
    }
    if (reply && typeof reply === "object" && "error" in reply && Object.keys(reply).length === 1) {
      return reject(reply.error);
    }
    return answer(reply);
  }

  window.webkit = { messageHandlers: { capsulon: { postMessage } } };
  window.__fakeHost = {
    state,
    calls: (cmd) => state.calls.filter((c) => !cmd || c.cmd === cmd),
    setReply: (cmd, value) => {
      state.replies[cmd] = value;
    },
    listened: () => state.listeners.map((l) => l.event),
    fire: (event, payload) => {
      const targets = state.listeners.filter((l) => l.event === event).map((l) => [l.handler, l.id]);
      window.__CAPSULON_IPC__.dispatch({ event, payload }, targets);
      return targets.length;
    },
  };
})();
