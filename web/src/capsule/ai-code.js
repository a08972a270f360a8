// Code blocks of a rendered answer: highlighted, each with a copy button.
import { highlightCode } from "./ai-highlight.js";

const COPIED_MS = 1500;

function copyButton(code) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "code-copy-btn";
  button.textContent = "复制";
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    navigator.clipboard.writeText(code.textContent).then(
      () => {
        button.textContent = "✓ 已复制";
        button.classList.add("copied");
        setTimeout(() => {
          button.textContent = "复制";
          button.classList.remove("copied");
        }, COPIED_MS);
      },
      (error) => console.warn("copy failed:", error),
    );
  });
  return button;
}

export function decorateCodeBlocks(element) {
  for (const code of element.querySelectorAll("pre code")) {
    highlightCode(code);
    const block = code.parentElement;
    if (block.querySelector(":scope > .code-copy-btn")) continue;
    block.style.position = "relative";
    block.appendChild(copyButton(code));
  }
}
