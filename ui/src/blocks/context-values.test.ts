import { describe, expect, it } from "vitest";
import { contextValuesOf } from "./context-values";

describe("contextValuesOf", () => {
  it("reads each kind, keeps the first entry of a key and skips entries without one", () => {
    const values = contextValuesOf(
      "slug: team\nvalues:\n- key: company\n  type: scalar\n  value: Acme\n- key: company\n  type: scalar\n  value: Later\n" +
        "- key: docs\n  type: list-of-slug-ref\n  value: [rules, 3, ghost]\n- key: ref\n  type: slug-ref\n  value: rules\n" +
        "- key: odd\n  type: nonsense\n  value: [x]\n- type: scalar\n  value: nameless\n- key: levels\n  type: list\n  value: high\n",
    );
    expect(Object.fromEntries(values)).toEqual({
      company: { type: "scalar", value: "Acme" },
      docs: { type: "list-of-slug-ref", value: ["rules", "ghost"] },
      ref: { type: "slug-ref", value: "rules" },
      odd: { type: "scalar", value: "" },
      levels: { type: "list", value: [] },
    });
  });

  it("answers no values for a file without a values list", () => {
    expect(contextValuesOf("slug: team\n").size).toBe(0);
    expect(contextValuesOf(": : :").size).toBe(0);
  });
});
