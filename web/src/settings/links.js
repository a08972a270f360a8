// The "剪贴板与链接" section: the link-handler list with its detail page and the test button.
// Edits change only the page's copy; the footer's save sends the whole list.
import { invoke } from "../bridge.js";
import { saveSteps } from "./save.js";
import { STATUS_ERROR_MS, errorText, showStatus } from "./status.js";

let handlerList = [];
let editingIndex = -1;
// Until the stored list has been read, saving it would replace it with an empty one.
let listLoaded = false;

const byId = (id) => document.getElementById(id);

export const getHandlerList = () => handlerList;

export async function loadLinkHandlers() {
  try {
    const reply = await invoke("get_link_handlers");
    handlerList = Array.isArray(reply) ? reply : [];
    listLoaded = true;
    renderHandlerList();
  } catch (error) {
    console.error("加载链接处理器失败:", error);
  }
}

function statusBadge(entry) {
  const status = document.createElement("span");
  status.className = "handler-list-status";
  if (entry.enabled === true) {
    status.classList.add("active");
    status.textContent = "已启用";
  } else {
    status.textContent = "已禁用";
  }
  return status;
}

function handlerRow(entry, index) {
  const row = document.createElement("div");
  row.className = "handler-list-item";

  const info = document.createElement("div");
  info.className = "handler-list-info";
  const name = document.createElement("span");
  name.className = "handler-list-name";
  if (entry.name) {
    name.textContent = entry.name;
  } else {
    name.classList.add("empty");
    name.textContent = "未命名处理器";
  }
  info.append(name, statusBadge(entry));

  const actions = document.createElement("div");
  actions.className = "handler-list-actions";
  const toggle = document.createElement("label");
  toggle.className = "switch";
  toggle.style.transform = "scale(0.8)";
  const box = document.createElement("input");
  box.type = "checkbox";
  box.checked = entry.enabled === true;
  // The label keeps its text until the next redraw.
  box.addEventListener("change", () => {
    handlerList[index].enabled = box.checked;
  });
  const slider = document.createElement("span");
  slider.className = "slider";
  toggle.append(box, slider);
  const configure = document.createElement("button");
  configure.type = "button";
  configure.className = "btn btn-small";
  configure.textContent = "配置";
  configure.addEventListener("click", () => openHandlerDetail(index));
  actions.append(toggle, configure);

  row.append(info, actions);
  return row;
}

export function renderHandlerList() {
  const list = byId("link-handlers-list");
  list.replaceChildren();
  if (handlerList.length === 0) {
    const empty = document.createElement("p");
    empty.textContent = "暂无处理器，点击下方按钮添加。";
    empty.style.color = "var(--text-muted)";
    empty.style.fontSize = "13px";
    list.append(empty);
    return;
  }
  handlerList.forEach((entry, index) => list.append(handlerRow(entry, index)));
}

export function openHandlerDetail(index) {
  editingIndex = index;
  const entry = handlerList[index];
  byId("detail-name").value = entry.name ?? "";
  byId("detail-pattern").value = entry.pattern ?? "";
  byId("detail-app-path").value = entry.app_path ?? "";
  byId("handler-detail-title").textContent = entry.name || "配置处理器";
  byId("handler-detail-page").classList.add("active");
}

export function closeHandlerDetail() {
  byId("handler-detail-page").classList.remove("active");
  editingIndex = -1;
}

const editingInsideList = () => editingIndex >= 0 && editingIndex < handlerList.length;

function addHandler() {
  handlerList.push({ id: `handler-${Date.now()}`, name: "", pattern: "", app_path: "", enabled: true });
  openHandlerDetail(handlerList.length - 1);
}

function saveDetail() {
  if (!editingInsideList()) return;
  const entry = handlerList[editingIndex];
  entry.name = byId("detail-name").value.trim();
  entry.pattern = byId("detail-pattern").value.trim();
  entry.app_path = byId("detail-app-path").value.trim();
  renderHandlerList();
  closeHandlerDetail();
  showStatus("处理器已更新");
}

function deleteDetail() {
  if (!editingInsideList()) return;
  handlerList.splice(editingIndex, 1);
  renderHandlerList();
  closeHandlerDetail();
  showStatus("处理器已删除");
}

async function testApp() {
  const appPath = byId("detail-app-path").value.trim();
  if (!appPath) {
    showStatus("请先填写应用路径", true);
    return;
  }
  const button = byId("test-app-btn");
  button.disabled = true;
  button.textContent = "测试中...";
  try {
    await invoke("test_link_handler", { appPath });
    showStatus("应用启动成功");
  } catch (error) {
    showStatus(`启动失败: ${errorText(error)}`, true, STATUS_ERROR_MS);
  } finally {
    button.disabled = false;
    button.textContent = "测试打开";
  }
}

// The save flow's last step.
export async function saveLinkHandlers() {
  if (!listLoaded) throw "链接处理器未能加载，未保存处理器列表";
  await invoke("save_link_handlers", { handlers: handlerList });
}

export function initLinksSection(root = document) {
  root.getElementById("add-handler-btn").addEventListener("click", addHandler);
  root.getElementById("handler-detail-back").addEventListener("click", closeHandlerDetail);
  root.getElementById("handler-detail-save").addEventListener("click", saveDetail);
  root.getElementById("handler-detail-delete").addEventListener("click", deleteDetail);
  root.getElementById("test-app-btn").addEventListener("click", testApp);
  saveSteps.push(saveLinkHandlers);
  loadLinkHandlers();
}
