import { describe, expect, it } from "vitest";
import type { MwJobRecord, MwPlanRecord } from "../../api/project-store";
import { endStatus, jobFromRecord, jobRecord, planFromRecord, planRecord, progressOf, type WorkbenchJob } from "./records";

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

  it("lists what it cannot rebuild by its name and mode, never as a job or plan of its own", () => {
    const oldText = { id: "t1", projectId: "p1", mode: "text", name: "台词", model: "m", prompt: "对白", status: "succeeded", result: "……" };
    const cases: Array<{ name: string; read: () => unknown; expected: Record<string, unknown> }> = [
      { name: "an old text job", read: () => jobFromRecord(jobRow(oldText)), expected: { kind: "foreign", id: "t1", mode: "text", name: "台词", status: "succeeded" } },
      { name: "an old video plan", read: () => planFromRecord(planRow({ ...oldText, id: "v1", mode: "video", name: "雨夜" })), expected: { kind: "foreign", id: "v1", mode: "video", name: "雨夜" } },
      { name: "a mode of a newer page", read: () => jobFromRecord(jobRow({ ...ecomJob, mode: "product3d" })), expected: { kind: "foreign", mode: "product3d", name: "风衣上新" } },
      { name: "data of another row", read: () => jobFromRecord(jobRow(ecomJob, { id: "j2" })), expected: { kind: "foreign", id: "j2" } },
      { name: "data of another project", read: () => jobFromRecord(jobRow(ecomJob, { projectId: "p2" })), expected: { kind: "foreign", projectId: "p2" } },
      { name: "shots that are not objects", read: () => jobFromRecord(jobRow({ ...ecomJob, shots: ["正面"] })), expected: { kind: "foreign", mode: "ecom" } },
      { name: "data that is not JSON", read: () => jobFromRecord({ ...jobRow(ecomJob), dataJson: "{", name: "残缺" }), expected: { kind: "foreign", mode: "ecom", name: "残缺" } },
    ];
    for (const { name, read, expected } of cases) expect(read(), name).toMatchObject(expected);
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
