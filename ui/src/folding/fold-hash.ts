// The hash of every fold key and the rule that keeps repeated keys apart.
// djb2 over UTF-16 code units, kept to signed 32 bits, printed unsigned in base 36.
export function foldHash(text: string): string {
  let hash = 5381;
  for (let index = 0; index < text.length; index += 1) hash = (Math.imul(hash, 33) + text.charCodeAt(index)) | 0;
  return (hash >>> 0).toString(36);
}

// The second and later occurrences of a key get "#1", "#2" and so on.
export function withOccurrenceSuffixes(keys: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return keys.map((key) => {
    const count = seen.get(key) ?? 0;
    seen.set(key, count + 1);
    return count === 0 ? key : `${key}#${count}`;
  });
}
