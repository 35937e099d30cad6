// The referrers of the artifact a wizard changes, one row per reference site (only the
// rows in view are drawn), with the section's loading and empty texts.
import { useQuery } from "@tanstack/react-query";
import type { ArtifactIdDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { fixedRows, WindowedList } from "../../components/ui/windowed-list";
import { referrersQuery } from "../canvas/metadata/field-controls";
import { referrerArtifactText, referrerSiteText } from "./referrer-text";

// The height of a referrer's and a target's row in the wizards' lists.
export const WIZARD_ROW_PX = 28;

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
        <WindowedList
          role="list"
          {...fixedRows(WIZARD_ROW_PX, 6)}
          items={referrers}
          itemKey={(_, index) => String(index)}
          className="vlx-wizard-referrers"
          renderItem={(referrer) => (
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
