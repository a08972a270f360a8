// Element lookups of the capsule page. Looked up on use: the markup is static, and the
// feature views add their children inside these containers.

export const byId = (id) => document.getElementById(id);
export const capsule = () => byId("capsulon-capsule");

export const VIEW_ELEMENT_IDS = Object.freeze({
  time: "time-wrapper",
  lyric: "lyric-area",
  agent: "agent-area",
});

export const viewElement = (view) => byId(VIEW_ELEMENT_IDS[view]);
