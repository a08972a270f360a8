// The settings page's drop-downs look like its text fields: no toolkit look,
// the same box, border, background, corners and font, and an arrow of their own.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";
import { STORED_SETTINGS } from "./settings-page.mjs";

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

const FIELD_LOOK = [
  "background-color",
  "border-top-width",
  "border-top-style",
  "border-top-color",
  "border-bottom-width",
  "border-left-color",
  "border-top-left-radius",
  "border-bottom-right-radius",
  "font-family",
  "font-size",
  "font-weight",
  "color",
  "padding-top",
  "padding-bottom",
  "padding-left",
];

// The look of a select and of a text field shown in the same section.
function look(section, selectId, fieldId) {
  return host.page.evaluate(
    ([section, selectId, fieldId, properties]) => {
      document.querySelector(`.nav-item[data-page="${section}"]`).click();
      const read = (id) => {
        const element = document.getElementById(id);
        const style = getComputedStyle(element);
        const box = element.getBoundingClientRect();
        return {
          height: box.height,
          width: box.width,
          appearance: style.appearance,
          backgroundImage: style.backgroundImage,
          look: Object.fromEntries(properties.map((p) => [p, style.getPropertyValue(p)])),
        };
      };
      return { select: read(selectId), field: read(fieldId) };
    },
    [section, selectId, fieldId, FIELD_LOOK],
  );
}

const CASES = [
  // section, select, a text field of the page
  ["music", "lyric-mode", "shortcut-input"],
  ["ai", "agent-window-size", "ai-api-url"],
];

describe("settings drop-downs", () => {
  for (const scheme of ["light", "dark"]) {
    for (const [section, selectId, fieldId] of CASES) {
      test(`${selectId} looks like a text field (${scheme})`, async () => {
        host = await startPage("settings.html", {
          viewport: { width: 1000, height: 600 },
          replies: { get_settings: STORED_SETTINGS },
        });
        await host.page.emulateMedia({ colorScheme: scheme });
        // The fields' borders fade to the new scheme's colour: read them once settled.
        await host.page.evaluate(() =>
          Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)),
        );
        // The shortcut field sits in another section; read its look there first.
        const general = await look("general", "lyric-mode", "shortcut-input");
        const { select, field } = await look(section, selectId, fieldId);
        const reference = fieldId === "shortcut-input" ? general.field : field;

        assert.equal(select.appearance, "none", "no toolkit look");
        assert.deepEqual(select.look, reference.look);
        assert.ok(reference.height > 0, "the text field is shown");
        assert.equal(select.height, reference.height, "as high as a text field");
        assert.equal(select.width, 140);
        assert.match(select.backgroundImage, /gradient/, "an arrow drawn by the page");
      });
    }
  }
});
