// Topic texts mark code between backquotes; it is drawn as an inline chip. The text is
// never read as markup: "<slug>" or "{{context.X}}" show as written.
import { Fragment } from "react";

export interface Run {
  text: string;
  code: boolean;
}

// One or more characters between two backquotes make a code run; a lone backquote and
// "``" stay text.
export function codeRuns(text: string): Run[] {
  const runs: Run[] = [];
  let last = 0;
  for (const match of text.matchAll(/`([^`]+)`/g)) {
    if (match.index > last) runs.push({ text: text.slice(last, match.index), code: false });
    runs.push({ text: match[1], code: true });
    last = match.index + match[0].length;
  }
  if (last < text.length) runs.push({ text: text.slice(last), code: false });
  return runs;
}

export function CodeText({ text }: { text: string }) {
  return (
    <>
      {codeRuns(text).map((run, index) =>
        run.code ? (
          <code key={index} className="vlx-learn-code">
            {run.text}
          </code>
        ) : (
          <Fragment key={index}>{run.text}</Fragment>
        ),
      )}
    </>
  );
}
