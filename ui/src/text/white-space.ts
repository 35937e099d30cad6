// White space as the core trims it (the Unicode White_Space property). Not
// String.prototype.trim, which also strips U+FEFF and keeps U+0085.
const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]/;
const RUN = /[\t\n\v\f\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+/;

export function isWhiteSpace(char: string): boolean {
  return char.length === 1 && WHITE_SPACE.test(char);
}

// From both ends inward: a long body is checked on every keystroke, and a pattern
// anchored at its end would scan all of it.
export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && WHITE_SPACE.test(text[start])) start += 1;
  while (end > start && WHITE_SPACE.test(text[end - 1])) end -= 1;
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

export function isBlank(text: string): boolean {
  return trimWhiteSpace(text) === "";
}

// The words of a text between runs of white space; none for a blank text.
export function splitWhiteSpace(text: string): string[] {
  const trimmed = trimWhiteSpace(text);
  return trimmed === "" ? [] : trimmed.split(RUN);
}
