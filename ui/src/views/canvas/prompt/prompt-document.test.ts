import { describe, expect, it } from "vitest";
import { loadedPromptForms, openPrompt, promptForm, promptText } from "./prompt-document";

const BODY = "<!-- block: rich_text -->\nOn {{context.topic}}\n<!-- /block -->\n";

describe("a loaded prompt", () => {
  // The editor opens its baseline as `opened` without parsing it again: the two must agree.
  it.each([
    ["its own slug", `---\nslug: review # kept\ntitle: Review\n---\n\n${BODY}`],
    ["another slug", `---\nslug: other\ntitle:   Review\n---\n\n${BODY}`],
    ["no slug", `---\ntitle: Review\n---\n${BODY}`],
    ["no front matter", BODY],
    ["broken front matter", `---\nslug: [\n---\n\n${BODY}`],
  ])("gives the baseline of %s and the text that opening it writes", (_name, text) => {
    const forms = loadedPromptForms(text, "review");
    expect(forms.form).toBe(promptForm(text));
    expect(forms.opened).toBe(promptText(openPrompt(forms.form, "review", () => 0)));
  });
});
