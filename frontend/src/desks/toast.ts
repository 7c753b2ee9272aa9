// Announcements of the desk pages: toasts near the bottom centre, green for success, red for failure.

import type { ToastKind } from "./host-bridge";

export const TOAST_MS: Record<ToastKind, number> = { success: 4000, failure: 6000 };

function stack(doc: Document): HTMLElement {
  let holder = doc.getElementById("tarnis-toasts");
  if (!holder) {
    holder = doc.createElement("div");
    holder.id = "tarnis-toasts";
    holder.style.cssText =
      "position:fixed;left:50%;bottom:24px;transform:translateX(-50%);z-index:2147483647;display:flex;" +
      "flex-direction:column;align-items:center;gap:8px;pointer-events:none;";
    doc.body.append(holder);
  }
  return holder;
}

export function showToast(text: string, kind: ToastKind, doc: Document = document): void {
  const toast = doc.createElement("div");
  toast.textContent = text;
  toast.dataset.toast = kind;
  toast.setAttribute("role", kind === "failure" ? "alert" : "status");
  toast.style.cssText =
    `background:${kind === "success" ? "#15803d" : "#b91c1c"};color:#fff;padding:8px 16px;border-radius:6px;` +
    "font-size:14px;max-width:80vw;box-shadow:0 4px 12px rgba(0,0,0,.35);white-space:pre-wrap;";
  stack(doc).append(toast);
  setTimeout(() => toast.remove(), TOAST_MS[kind]);
}
