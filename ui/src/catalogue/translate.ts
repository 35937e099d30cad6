import { en } from "./en";
import { es } from "./es";

export type Language = "es" | "en";
export type TextValues = Record<string, unknown>;

export const textCatalogue: Record<Language, Readonly<Record<string, string>>> = { en, es };
export const dateLocales: Record<Language, string> = { es: "es-AR", en: "en-US" };

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

// Only own properties count: a key or a placeholder named "constructor" is no entry.
function own(object: object, name: string): boolean {
  return Object.prototype.hasOwnProperty.call(object, name);
}

function lookup(language: Language, key: string): string {
  const dictionary = textCatalogue[language];
  if (own(dictionary, key)) return dictionary[key];
  if (own(en, key)) return (en as Record<string, string>)[key];
  return key;
}

// String(12345) has no grouping separator, unlike toLocaleString.
function textOf(value: unknown): string {
  return String(value);
}

// Fills each "{name}" that `values` holds as its own property; the rest stay visible.
export function interpolate(text: string, values: TextValues): string {
  return text.replace(PLACEHOLDER, (whole, name: string) => (own(values, name) ? textOf(values[name]) : whole));
}

export function translate(language: Language, key: string, values?: TextValues): string {
  const text = lookup(language, key);
  return values === undefined ? text : interpolate(text, values);
}

// The rule is the same in both languages: only a count of exactly 1 is "one"
// (Intl.PluralRules would call English -1 "one" too).
export function pluralKey<Base extends string>(base: Base, count: number): `${Base}_one` | `${Base}_other` {
  return count === 1 ? `${base}_one` : `${base}_other`;
}

export function translatePlural(language: Language, base: string, count: number, values?: TextValues): string {
  return translate(language, pluralKey(base, count), { count, ...values });
}

export interface Translator {
  (key: string, values?: TextValues): string;
  plural(base: string, count: number, values?: TextValues): string;
}

export function translatorFor(language: Language): Translator {
  return translatorReading(() => language);
}

// A translator that asks `language` for the language at each call.
export function translatorReading(language: () => Language): Translator {
  const t = ((key: string, values?: TextValues) => translate(language(), key, values)) as Translator;
  t.plural = (base, count, values) => translatePlural(language(), base, count, values);
  return t;
}

// A stored date and time for people: long date, short time; "" when it does not parse.
export function formatDateTime(language: Language, text: string): string {
  const time = Date.parse(text);
  if (Number.isNaN(time)) return "";
  return new Intl.DateTimeFormat(dateLocales[language], { dateStyle: "long", timeStyle: "short" }).format(time);
}
