import { describe, expect, it } from "vitest";
import type { MwJobRecord, MwPlanRecord } from "../../api/project-store";
import { endStatus, jobFromRecord, jobRecord, planFromRecord, planRecord, progressOf, type JobEntry, type PlanEntry, type WorkbenchJob } from "./records";
import { foreignLabel, WORKBENCH_TEXTS } from "./texts";

const ecomSettings = {
  garments: [{ imageUrl: "/p/images/coat.png", previewImageUrl: "/p/images/coat-s.png", name: "风衣", assetId: "a1", tag: "外套" }],
  gender: "female",
  age: "25岁左右",
  build: "匀称",
  appearance: "短发",
  scene: "纯白影棚背景",
  lighting: "柔光",
  aspectRatio: "3:4",
  imageModel: "tarnis/image-1",
  picturesPerShot: 1,
  lens: "85mm",
};

const picture = (name: string) => ({ id: name, imageUrl: `/p/images/${name}.png`, previewImageUrl: `/p/images/${name}-s.png`, source: `http://relay/${name}.png`, createdAt: 5, seed: 42 });

function jobRow(data: Record<string, unknown>, columns: Partial<MwJobRecord> = {}): MwJobRecord {
  return {
    id: String(data.id),
    projectId: "p1",
    mode: String(data.mode),
    status: String(data.status ?? ""),
    name: String(data.name ?? ""),
    dataJson: JSON.stringify(data),
    createdAt: 1000,
    updatedAt: 2000,
    ...columns,
  };
}

function planRow(data: Record<string, unknown>): MwPlanRecord {
  return { id: String(data.id), projectId: "p1", mode: String(data.mode), name: String(data.name ?? ""), dataJson: JSON.stringify(data), createdAt: 1000, updatedAt: 2000 };
}

// A job saved by a newer page: members of its own at every level.
const ecomJob = {
  id: "j1",
  projectId: "p1",
  mode: "ecom",
  name: "风衣上新",
  status: "completed",
  settings: ecomSettings,
  shots: [
    { id: "s1", name: "正面全身", description: "正面站立", status: "done", pictures: [picture("a")], error: null, camera: "low" },
    { id: "s2", name: "背面", description: "背对镜头", status: "failed", pictures: [], error: "[402] 余额不足" },
  ],
  planId: null,
  createdAt: 1000,
  updatedAt: 2000,
  reviewNote: "客户已确认",
};

const filmPlan = {
  id: "pl1",
  projectId: "p1",
  mode: "film",
  name: "女主定妆",
  settings: {
    character: { assetId: "c1", name: "林婉", description: "清冷的古装女主", picture: { imageUrl: "asset:p1/f1" }, voice: "v1" },
    references: [{ imageUrl: "/p/images/face.png", kind: "face" }, { imageUrl: "/p/images/robe.png", kind: "costume" }],
    costume: "月白襦裙",
    era: "明代",
    style: "电影感写实",
    aspectRatio: "9:16",
    imageModel: "",
    picturesPerShot: 2,
  },
  shots: [{ id: "s1", name: "定妆正面", description: "全身", mood: "calm" }],
  createdAt: 1000,
  updatedAt: 2000,
};

describe("workbench records", () => {
  it("saves a rebuilt job or plan again with every member it does not know, the columns from the same object", () => {
    const cases: Array<{ name: string; record: MwJobRecord | MwPlanRecord; data: Record<string, unknown>; kind: "job" | "plan" }> = [
      { name: "ecom job", record: jobRow(ecomJob), data: ecomJob, kind: "job" },
      { name: "film plan", record: planRow(filmPlan), data: filmPlan, kind: "plan" },
    ];
    for (const { name, record, data, kind } of cases) {
      const read = kind === "job" ? jobFromRecord(record as MwJobRecord) : planFromRecord(record);
      expect(read.kind, name).toBe(kind);
      const saved = read.kind === "job" ? jobRecord(read.job, 9000) : read.kind === "plan" ? planRecord(read.plan, 9000) : null;
      expect(JSON.parse(saved!.dataJson), name).toEqual({ ...data, updatedAt: 9000 });
      expect(saved, name).toMatchObject({ id: data.id, projectId: "p1", mode: data.mode, name: data.name, createdAt: 1000, updatedAt: 9000 });
    }
  });

  it("reads a job left queued or generating by a program that ended as interrupted, its finished shots kept", () => {
    for (const status of ["generating", "queued"]) {
      const left = {
        ...ecomJob,
        status,
        shots: [
          { id: "s1", name: "正面全身", description: "", status: "done", pictures: [picture("a")], error: null },
          { id: "s2", name: "侧面", description: "", status: "generating", pictures: [], error: null },
          { id: "s3", name: "背面", description: "", status: "pending", pictures: [], error: null },
        ],
      };
      const read = jobFromRecord(jobRow(left, { status: "generating" }));
      if (read.kind !== "job") throw new Error(`${status}: not rebuilt`);
      expect(read.job.status).toBe("interrupted");
      expect(read.job.shots.map((shot) => shot.status)).toEqual(["done", "pending", "pending"]);
      expect(progressOf(read.job)).toEqual({ shotsDone: 1, shots: 3, picturesDone: 1, pictures: 3 });
      expect(JSON.parse(jobRecord(read.job, 9000).dataJson).shots[0].pictures).toEqual([picture("a")]);
    }
  });

  it("lists what it cannot rebuild by its name, saying why, and labels no row of its own", () => {
    const oldText = { id: "t1", projectId: "p1", mode: "text", name: "台词", model: "m", prompt: "对白", status: "succeeded", result: "……" };
    const broken = (dataJson: string, columns: Partial<MwJobRecord> = {}) => ({ ...jobRow(ecomJob), dataJson, name: "残缺", ...columns });
    const cases: Array<{ name: string; read: JobEntry | PlanEntry; label: string | null; expected?: Record<string, unknown> }> = [
      { name: "a good ecom job", read: jobFromRecord(jobRow(ecomJob)), label: null, expected: { kind: "job" } },
      { name: "a good film plan", read: planFromRecord(planRow(filmPlan)), label: null, expected: { kind: "plan" } },
      { name: "data that is not JSON", read: jobFromRecord(broken("{")), label: "数据读不出来", expected: { id: "j1", mode: "ecom", name: "残缺", status: "completed" } },
      { name: "data that is not an object", read: jobFromRecord(broken("[1]")), label: "数据读不出来", expected: { mode: "ecom" } },
      { name: "broken data of an unknown mode", read: jobFromRecord(broken("{", { mode: "text" })), label: "数据读不出来", expected: { mode: "text" } },
      { name: "shots that are not objects", read: jobFromRecord(jobRow({ ...ecomJob, shots: ["正面"] })), label: "数据读不出来", expected: { mode: "ecom", name: "风衣上新" } },
      { name: "no shots", read: planFromRecord(planRow({ ...filmPlan, shots: null })), label: "数据读不出来", expected: { mode: "film" } },
      { name: "data without its mode", read: jobFromRecord(jobRow({ ...ecomJob, mode: undefined }, { mode: "ecom" })), label: "数据读不出来" },
      { name: "data of another project", read: jobFromRecord(jobRow(ecomJob, { projectId: "p2" })), label: "属于另一个项目", expected: { projectId: "p2", mode: "ecom" } },
      { name: "data of another row", read: jobFromRecord(jobRow(ecomJob, { id: "j2" })), label: "属于另一个项目", expected: { id: "j2" } },
      { name: "an old text job", read: jobFromRecord(jobRow(oldText)), label: "无法识别的模式：text", expected: { id: "t1", name: "台词", status: "succeeded" } },
      { name: "an old video plan", read: planFromRecord(planRow({ ...oldText, id: "v1", mode: "video", name: "雨夜" })), label: "无法识别的模式：video", expected: { id: "v1", name: "雨夜" } },
      { name: "a mode of a newer page", read: jobFromRecord(jobRow({ ...ecomJob, mode: "product3d", shots: "新格式" })), label: "无法识别的模式：product3d" },
    ];
    const t = (key: keyof typeof WORKBENCH_TEXTS.zh) => WORKBENCH_TEXTS.zh[key];
    for (const { name, read, label, expected } of cases) {
      expect(read.kind === "foreign" ? foreignLabel(read, t).label : null, name).toBe(label);
      if (expected) expect(read, name).toMatchObject(expected);
    }
  });

  it("ends a run failed only when every shot failed, canceled when shots are left", () => {
    const job = (statuses: string[]) =>
      ({
        settings: { picturesPerShot: 1 },
        shots: statuses.map((status, i) => ({ id: `s${i}`, name: "", description: "", status, pictures: status === "done" ? [picture(`p${i}`)] : [], error: null })),
      }) as unknown as WorkbenchJob;
    expect(endStatus(job(["done", "done"]), false)).toBe("completed");
    expect(endStatus(job(["done", "done"]), true)).toBe("completed");
    expect(endStatus(job(["done", "failed"]), false)).toBe("completed");
    expect(endStatus(job(["failed", "failed"]), false)).toBe("failed");
    expect(endStatus(job(["done", "pending"]), true)).toBe("canceled");
    expect(endStatus(job(["failed", "pending"]), true)).toBe("canceled");
  });
});
