// The page's one YAML set-up, shared by every reader and writer of artifact files
// (front matters, and flows' `inputs` and `body`), so scalars read as the core reads them.
import { Document, parseDocument, type ParseOptions, type DocumentOptions, type SchemaOptions, type ToStringOptions } from "yaml";

// A plain run of two or more digits led by a zero (`012`, `-007`) is a text to the core,
// an identifier that would lose its zeros as a number. Taking it before the core
// schema's integers makes it a text here too; printing still quotes it, since the
// integer test matches it.
const LEADING_ZERO_TEXT = {
  tag: "tag:yaml.org,2002:str",
  default: true,
  test: /^[-+]?0[0-9]+$/,
  resolve: (text: string) => text,
};

export const READ_OPTIONS: ParseOptions & DocumentOptions & SchemaOptions = {
  customTags: (tags) => [LEADING_ZERO_TEXT, ...tags],
};

// No folding of long lines, no spaces just inside flow brackets.
const PRINT_OPTIONS: ToStringOptions = { lineWidth: 0, flowCollectionPadding: false };

export type YamlDocument = Document.Parsed | Document;

export function parseYaml(text: string): Document.Parsed {
  return parseDocument(text, READ_OPTIONS);
}

// The document as text; only for a document without errors (printing one with errors
// throws).
export function printYaml(document: YamlDocument, options: ToStringOptions = {}): string {
  return document.toString({ ...PRINT_OPTIONS, ...options });
}
