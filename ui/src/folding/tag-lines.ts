// The tag-line tests of XML-like elements: an element opens on a line that holds only its
// opening tag and closes on a line that holds only its closing tag. The preview also
// colours such lines.
const OPENING_TAG_LINE = /^<([\w-]+)(\s[^>]*?)?>$/;
const CLOSING_TAG_LINE = /^<\/([\w-]+)>$/;

// The tag name of an opening tag line (a self-closing tag folds nothing), else null.
export function openingTagName(line: string): string | null {
  const trimmed = line.trim();
  if (trimmed.endsWith("/>")) return null;
  return OPENING_TAG_LINE.exec(trimmed)?.[1] ?? null;
}

export function closingTagName(line: string): string | null {
  return CLOSING_TAG_LINE.exec(line.trim())?.[1] ?? null;
}

export function isOpeningTagLine(line: string): boolean {
  return openingTagName(line) !== null;
}

export function isClosingTagLine(line: string): boolean {
  return closingTagName(line) !== null;
}

export function isTagLine(line: string): boolean {
  return isOpeningTagLine(line) || isClosingTagLine(line);
}
