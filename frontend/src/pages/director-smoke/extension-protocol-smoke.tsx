// Check page: the 3D desk's window-message exchange with its host, end to end. This page frames the desk
// and stands in for its host: it runs the host bridge's own rules with stand-in saves. The desk is asked
// to send all its camera panels; its message must reach the host, every capture must be a PNG of the
// capture size, the bridge must save each one under the desk's capture name, and a message that does
// not come from the desk must be ignored.

import { createHostBridge, type HostBridge } from "../../desks/host-bridge";
import { CAPTURES_SENT, type Capture } from "../../desks/messages";
import { mount } from "../DeskShell";
import { SmokePage, type SmokeRun } from "./SmokePage";

const DESK_URL = "/director-desk/index.html";
const FRAME_ID = "protocol-desk-frame";
const CHECKS = ["在框架里打开导演台", "导演台发出截图消息", "每张截图都是 1280×720 的 PNG", "宿主桥逐张保存", "不理会不是导演台发来的消息"];

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function until<T>(probe: () => T | null | undefined | false, ms: number, what: string): Promise<T> {
  const deadline = performance.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (performance.now() > deadline) throw new Error(`等不到${what}`);
    await wait(100);
  }
}

function imageSize(dataUrl: string): Promise<[number, number]> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
    image.onerror = () => reject(new Error("不是能读的图片"));
    image.src = dataUrl;
  });
}

async function run(smoke: SmokeRun): Promise<void> {
  const { check } = smoke;
  const frame = document.getElementById(FRAME_ID) as HTMLIFrameElement;
  frame.src = `${DESK_URL}?reload=${Date.now()}`;
  let desk: Document | null = null;
  let cameraCount = 0;
  if (
    !(await check(
      CHECKS[0],
      async () => {
        desk = await until(() => frame.contentDocument?.querySelector('[data-testid="desk3d"][data-ready="true"] canvas[data-stage-drawn="true"]')?.ownerDocument, 180_000, "导演台摆好场景、画出第一帧");
        const panels = () => desk!.querySelectorAll('[data-testid^="camera-panel-"]').length;
        // A desk whose scene has no camera gets one, as a user would add it.
        if (panels() === 0) [...desk.querySelectorAll("button")].find((b) => b.textContent?.includes("+ 摄影机"))?.click();
        cameraCount = await until(() => panels(), 60_000, "机位面板");
        return `${cameraCount} 个机位面板`;
      },
      240_000,
    ))
  )
    return;

  // The host's side: every message to this page goes through the bridge's rules with stand-in saves.
  const received: Capture[][] = [];
  const saved: string[] = [];
  const toasts: string[] = [];
  const bridge: HostBridge = createHostBridge(
    "desk3d",
    { origin: location.origin, window: frame.contentWindow },
    {
      saveScreenshot: async (base64, fileName) => void saved.push(`${fileName}:${base64.length}`),
      saveRecording: async () => undefined,
      saveToDownloads: async () => "",
      fetch: async () => ({ ok: false, status: 0, dataUrl: async () => "" }),
      toast: (text) => void toasts.push(text),
      setTimer: (go, ms) => setTimeout(go, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
  );
  const pending: Promise<void>[] = [];
  const listen = (event: MessageEvent) => {
    const data = event.data as { type?: unknown; payload?: { captures?: Capture[] } } | null;
    if (event.source === frame.contentWindow && data?.type === CAPTURES_SENT) received.push(data.payload?.captures ?? []);
    pending.push(bridge.onMessage({ origin: event.origin, source: event.source, data: event.data }));
  };
  window.addEventListener("message", listen);
  try {
    if (
      !(await check(CHECKS[1], async () => {
        const send = [...desk!.querySelectorAll("button")].find((b) => b.textContent?.includes("全部机位发到资产库"));
        if (!send || send.disabled) throw new Error("导演台没有可用的“全部机位发到资产库”");
        send.click();
        const captures = await until(() => received[0], 120_000, "截图消息");
        if (captures.length !== cameraCount) throw new Error(`${captures.length} 张截图，应有 ${cameraCount} 张`);
        return `${captures.length} 张：${captures.map((c) => c.fileName).join("、")}`;
      }))
    )
      return;
    if (
      !(await check(CHECKS[2], async () => {
        const sizes = await Promise.all(received[0].map((c) => (c.dataUrl?.startsWith("data:image/png;base64,") ? imageSize(c.dataUrl) : Promise.reject(new Error(`${c.fileName} 不是 PNG`)))));
        const wrong = sizes.find(([w, h]) => w !== 1280 || h !== 720);
        if (wrong) throw new Error(`有一张是 ${wrong[0]}×${wrong[1]}`);
        return sizes.map(([w, h]) => `${w}×${h}`).join("、");
      }))
    )
      return;
    if (
      !(await check(CHECKS[3], async () => {
        await Promise.all(pending);
        const names = saved.map((entry) => entry.split(":")[0]);
        if (names.length !== cameraCount || !names.every((name) => /^director-capture-\d+\.png$/.test(name))) throw new Error(`保存了：${names.join("、") || "无"}`);
        return `${names.join("、")}；提示：${toasts[toasts.length - 1] ?? "无"}`;
      }))
    )
      return;
    await check(CHECKS[4], async () => {
      const before = saved.length;
      window.postMessage({ type: CAPTURES_SENT, payload: { captures: received[0] } }, location.origin);
      await wait(500);
      await Promise.all(pending);
      if (saved.length !== before) throw new Error("本页自己发的消息也被保存了");
      return "本页自己发出的截图消息没有被保存";
    });
  } finally {
    window.removeEventListener("message", listen);
    // Read at the end: `stopped` turns true when the page goes or the run is started again.
    if (smoke.stopped) frame.src = "about:blank";
  }
}

mount(
  <SmokePage
    heading="窗口消息自检"
    summary="本页把导演台装进框架，自己充当宿主：请导演台发送全部机位截图，按宿主桥的规则逐张接收。"
    checks={CHECKS}
    run={run}
    overlay={<iframe id={FRAME_ID} title="3D导演台" className="absolute inset-0 z-10 h-full w-full border-0 bg-stone-950" />}
  />,
);
