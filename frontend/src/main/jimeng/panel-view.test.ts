import { describe, expect, it } from "vitest";
import { readQuote } from "./chain";
import { accountLine, madeFiles, madeLine, namedGroups, priceLine } from "./panel-view";

describe("what the Jimeng panel shows of the tool's answers", () => {
  it.each([
    ["a nickname", { nickname: "试用者" }, "已登录：试用者"],
    ["a nickname beside the account's other members", { userId: 7, nickName: " 试用者 ", vip: true }, "已登录：试用者"],
    ["a user name only", { user_name: "trial" }, "已登录：trial"],
    ["a name one level down", { user: { name: "试用者" }, uid: "u-1" }, "已登录：试用者"],
    ["an account given as its name", "试用者", "已登录：试用者"],
    ["an account without a name", { userId: 7, vip: true }, "已登录（读不出账号名）"],
    ["a blank name", { nickname: "  " }, "已登录（读不出账号名）"],
    ["a number", 42, "已登录（读不出账号名）"],
    ["no account", undefined, "已登录（读不出账号名）"],
  ])("names the account by %s", (_, account, line) => {
    expect(accountLine(account, "zh")).toBe(line);
  });

  it("shows a finished run by the files it downloaded, leaving out a download that names none", () => {
    const result = {
      files: [{ data: {}, path: "/d/r-1.png", resourceId: "r-1" }, { data: {}, path: null, resourceId: "r-2" }, { data: { path: "/d/r-3.png" } }],
    };
    expect(madeFiles(result)).toEqual(["/d/r-1.png", "/d/r-3.png"]);
    expect(madeLine(madeFiles(result), "zh")).toBe("生成完成");
    expect(madeLine(madeFiles({ files: [{ data: {}, path: null }] }), "zh")).toBe("生成完成，但即梦没有给出文件");
  });

  it.each([
    [
      "a plain list of models",
      [{ name: "图片 4.0", modelId: "m-1" }, { title: "图片 3.1" }, { modelId: "m-3" }],
      [{ title: null, names: ["图片 4.0", "图片 3.1"], unnamed: 1 }],
    ],
    [
      "models under a name, inside the data",
      { data: { models: [{ displayName: "视频 3.0" }, "视频 2.0"] } },
      [{ title: null, names: ["视频 3.0", "视频 2.0"], unnamed: 0 }],
    ],
    [
      "voices by model",
      {
        models: {
          "seed-tts": { items: [{ voiceName: "温柔女声", voiceId: "v-1" }, { voiceId: "v-2" }], totalCount: 2 },
          empty: { items: [], totalCount: 0 },
        },
      },
      [
        { title: "seed-tts", names: ["温柔女声"], unnamed: 1 },
        { title: "empty", names: [], unnamed: 0 },
      ],
    ],
    ["an empty list", { items: [] }, [{ title: null, names: [], unnamed: 0 }]],
    ["what the stand-in tool answers a call it has no script for", { args: ["model", "list", "--type", "image"] }, null],
    ["models by name that hold no list", { models: { a: 1 } }, null],
    ["a text", "ok", null],
  ])("lists %s by name", (_, reply, groups) => {
    expect(namedGroups(reply)).toEqual(groups);
  });

  it("prices each item by its title, the page's own title before the tool's, never by its node", () => {
    const reply = {
      items: [{ nodeId: "n-1", price: 4 }, { nodeId: "w-1", title: "放大 · 雪夜", price: 5 }, { node_id: "x-1", price: 1 }],
      total: 10,
    };
    expect(readQuote(reply, { "n-1": "雪夜里的灯", "w-1": "" }).items.map((item, index) => priceLine(item, index, "zh"))).toEqual([
      "雪夜里的灯: 4",
      "放大 · 雪夜: 5",
      "第 3 项: 1",
    ]);
  });
});
