// The referrers of the artifact a wizard changes, one row per reference site (only the
// rows in view are drawn), with the section's loading and empty texts.
import { useQuery } from "@tanstack/react-query";
import type { ArtifactIdDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { referrersQuery } from "../canvas/metadata/field-controls";
import { VisibleRows } from "../canvas/metadata/visible-rows";
import { referrerArtifactText, referrerSiteText } from "./referrer-text";

// `countKey` is the base of a plural pair.
export function ReferrersSection({ id, empty, countKey }: { id: ArtifactIdDto; empty: TextKey; countKey: string }) {
  const t = useTranslator();
  const referrers = useQuery(referrersQuery(id)).data;
  let content;
  if (referrers === undefined) content = <p className="vlx-muted">{t("wizard.checkingRefs")}</p>;
  else if (referrers.length === 0) content = <p className="vlx-muted">{t(empty)}</p>;
  else {
    content = (
      <>
        <p>{t.plural(countKey, referrers.length)}</p>
        <VisibleRows
          items={referrers}
          maxRows={6}
          className="vlx-wizard-referrers"
          renderRow={(referrer) => (
            <span className="vlx-wizard-referrer" role="listitem">
              <code>{referrerArtifactText(referrer.artifact)}</code> <span className="vlx-muted">{referrerSiteText(referrer)}</span>
            </span>
          )}
        />
      </>
    );
  }
  return <section className="vlx-wizard-section">{content}</section>;
}
