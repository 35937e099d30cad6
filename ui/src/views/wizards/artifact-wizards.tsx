// The three artifact wizards, mounted once in the workspace; the request store opens them.
import { DeleteWizard } from "./delete-wizard";
import { NewDocumentWizard } from "./new-document-wizard";
import { RenameWizard } from "./rename-wizard";

export function ArtifactWizards() {
  return (
    <>
      <NewDocumentWizard />
      <RenameWizard />
      <DeleteWizard />
    </>
  );
}
