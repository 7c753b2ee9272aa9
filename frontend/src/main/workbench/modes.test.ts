import { describe, expect, it } from "vitest";
import { defaultSettings, defaultShots, missingForStart, referencePictures, shotPrompt, type EcomSettings, type FilmSettings } from "./modes";

const shot = { id: "s1", name: "侧面", description: "模特侧身站立。" };

describe("workbench shot prompts", () => {
  it("makes each shot's prompt from the settings and the shot, leaving out what is empty", () => {
    const ecom: EcomSettings = {
      ...defaultSettings("ecom"),
      garments: [{ imageUrl: "/p/images/coat.png" }, { imageUrl: "/p/images/belt.png" }],
      gender: "male",
      age: "30岁",
      build: "健美",
      appearance: "寸头，",
      scene: "城市街头。",
      lighting: "",
    };
    const film: FilmSettings = {
      ...defaultSettings("film"),
      character: { assetId: "c1", name: "林婉", description: "清冷的古装女主", picture: { imageUrl: "asset:p1/f1" } },
      references: [
        { imageUrl: "/p/images/robe.png", kind: "costume" },
        { imageUrl: "/p/images/face.png", kind: "face" },
      ],
      costume: "月白襦裙",
      era: "",
      style: "电影感写实",
    };
    const cases: Array<[string, string, string]> = [
      [
        "ecom",
        shotPrompt("ecom", ecom, shot),
        [
          "电商服装模特实拍图。",
          "模特身穿参考图中的服装（共2张参考图），服装的款式、版型、颜色、面料与细节和参考图一致。",
          "模特：男性，30岁，健美身材，寸头。",
          "场景与背景：城市街头。",
          "镜头：侧面——模特侧身站立。",
        ].join("\n"),
      ],
      [
        "film",
        shotPrompt("film", film, { id: "s2", name: "表情", description: "" }),
        [
          "影视角色定妆照。",
          "角色：林婉，清冷的古装女主。",
          "参考图依次为：角色形象、面部参考、服装参考；人物的面容、发型与参考图一致，服装与服装参考一致。",
          "服装：月白襦裙。",
          "风格：电影感写实。",
          "镜头：表情。",
        ].join("\n"),
      ],
      [
        "film without references",
        shotPrompt("film", { ...film, character: { ...film.character, picture: null }, references: [], style: "" }, shot),
        ["影视角色定妆照。", "角色：林婉，清冷的古装女主。", "服装：月白襦裙。", "镜头：侧面——模特侧身站立。"].join("\n"),
      ],
    ];
    for (const [name, prompt, expected] of cases) expect(prompt, name).toBe(expected);
    // The references go in the order the prompt names them.
    expect(referencePictures("film", film)).toEqual(["asset:p1/f1", "/p/images/face.png", "/p/images/robe.png"]);
    expect(referencePictures("ecom", ecom)).toEqual(["/p/images/coat.png", "/p/images/belt.png"]);
  });

  it("starts each mode from its default shot list and says what a batch still lacks", () => {
    expect(defaultShots("ecom").map((each) => each.name)).toEqual(["正面全身", "侧面", "背面", "半身", "细节特写", "走动"]);
    expect(defaultShots("film").map((each) => each.name)).toEqual(["定妆正面", "侧面", "背面", "半身", "表情", "三视图"]);
    expect(missingForStart("ecom", defaultSettings("ecom"), defaultShots("ecom"))).toBe("needGarment");
    expect(missingForStart("film", defaultSettings("film"), defaultShots("film"))).toBe("needCharacter");
    const dressed = { ...defaultSettings("ecom"), garments: [{ imageUrl: "/g.png" }] };
    expect(missingForStart("ecom", dressed, [])).toBe("needShots");
    expect(missingForStart("ecom", dressed, [{ id: "x", name: " ", description: "" }])).toBe("needShots");
    expect(missingForStart("ecom", dressed, defaultShots("ecom"))).toBeNull();
  });
});
