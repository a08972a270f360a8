// The sidebar: one click shows one section and its title. Nothing else is
// reset, so edits survive switching and the save button stores every section.

export const pageInfo = {
  general: { title: "常规设置", desc: "配置快捷键和外观选项。" },
  music: { title: "音乐", desc: "配置音乐歌词显示策略。" },
  weather: { title: "天气", desc: "配置天气显示位置。" },
  ai: { title: "AI Agent", desc: "配置 OpenAI 兼容的 API 和模型参数。" },
  "clipboard-links": { title: "剪贴板与链接", desc: "配置剪贴板监听和链接处理器。" },
  plugins: { title: "插件管理", desc: "管理 InfLink 和 PluginMarket 相关设置。" },
};

export function showSection(key, root = document) {
  const info = pageInfo[key];
  if (!info) return;
  for (const item of root.querySelectorAll(".nav-item")) {
    item.classList.toggle("active", item.dataset.page === key);
  }
  for (const page of root.querySelectorAll(".page")) {
    page.classList.toggle("active", page.id === `page-${key}`);
  }
  root.getElementById("page-title").textContent = info.title;
  root.getElementById("page-desc").textContent = info.desc;
}

export function initNavigation(root = document) {
  for (const item of root.querySelectorAll(".nav-item")) {
    item.addEventListener("click", () => showSection(item.dataset.page, root));
  }
}
