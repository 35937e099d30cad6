/*
 * Turns a triage failure into the texts of a warning box, shows the box and acts on the button
 * pressed. `dialog_texts` visits the error variant and takes each sentence from `catalog_message`,
 * which indexes a constant table by enum value and fills in the placeholders. `show_triage_dialog`
 * then builds the button list, where the folder button exists only when there is a folder to open,
 * and sends the same texts to standard error when nothing could be displayed.
 */
#include "app/triage/native/dialog.hpp"

#include <array>
#include <cstdio>

#include "app/lib/desktop.hpp"
#include "app/lib/warning_dialog.hpp"

namespace veltrix_lib::triage::native {
namespace {

struct CatalogEntry {
  CatalogKey key;
  std::string_view es;
  std::string_view en;
};

// Every key in both languages, so a lookup cannot miss.
constexpr std::array<CatalogEntry, 10> kCatalog{{
    {CatalogKey::title, "Veltrix - Diagnosticar un problema", "Veltrix - Diagnose a problem"},
    {CatalogKey::claude_missing,
     "No encontramos Claude Code (claude), así que no se abrió la consola del diagnóstico.",
     "Claude Code (claude) was not found, so the diagnosis console did not open."},
    {CatalogKey::claude_missing_detail,
     "La sesión se guardó igual. Abrí Claude Code u otro agente en la carpeta de la sesión y pegale el contenido "
     "del archivo del prompt.\n\nArchivo para pegar: {prompt}, en la carpeta de la sesión:\n{session}",
     "The session was saved anyway. Open Claude Code or another agent in the session folder and paste the "
     "contents of the prompt file.\n\nFile to paste: {prompt}, in the session folder:\n{session}"},
    {CatalogKey::launch_failed, "No se pudo abrir la consola del diagnóstico.",
     "The diagnosis console could not be opened."},
    {CatalogKey::launch_failed_detail,
     "Archivo para pegar en un agente: {prompt}, en la carpeta de la sesión:\n{session}\n\nDetalle: {error}",
     "File to paste into an agent: {prompt}, in the session folder:\n{session}\n\nDetails: {error}"},
    {CatalogKey::session_failed, "No se pudo preparar la sesión de diagnóstico.",
     "The diagnosis session could not be prepared."},
    {CatalogKey::session_failed_detail, "Detalle: {error}", "Details: {error}"},
    {CatalogKey::open_folder, "Abrir carpeta", "Open folder"},
    {CatalogKey::close, "Cerrar", "Close"},
    {CatalogKey::open_folder_question, "¿Abrir la carpeta de la sesión?", "Open the session folder?"},
}};

// The lookup uses the enum value as the row index, so a row out of place would show the wrong
// text. With `open_folder` (7) and `close` (8) swapped, row 7 would hold key 8 and the build
// stops. Raising the array size without adding a row fails too, because the zero-filled entry
// carries the key of `title`.
static_assert([] {
  for (std::size_t i = 0; i < kCatalog.size(); ++i) {
    if (static_cast<std::size_t>(kCatalog[i].key) != i) return false;
  }
  return true;
}(), "the catalogue lists its keys in declaration order");

// Only the file name: the texts give the folder separately through {session}.
constexpr std::string_view kPromptName = "prompt.md";

}  // namespace

std::string catalog_message(Language language, CatalogKey key,
                            const std::vector<std::pair<std::string_view, std::string_view>>& placeholders) {
  // No range check is needed for a declared key, since the assertion above ties each row to its
  // position.
  const CatalogEntry& entry = kCatalog[static_cast<std::size_t>(key)];
  std::string text(language == Language::es ? entry.es : entry.en);
  for (const auto& [name, value] : placeholders) {
    const std::string marker = "{" + std::string(name) + "}";
    // The search resumes after the inserted value, not at its start. In "Details: {error}" the
    // marker is at 9; a 9-character value "x {error}" moves the next search to 18, so a value that
    // holds its own marker is not expanded without end.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

DialogTexts dialog_texts(Language language, const OutcomeError& error, std::string_view session) {
  DialogTexts texts;
  texts.title = catalog_message(language, CatalogKey::title);
  texts.close_button = catalog_message(language, CatalogKey::close);
  // One overload for each alternative of the variant: a new kind of failure does not compile in
  // `std::visit` until it gets its texts here.
  struct Visit {
    Language language;
    std::string_view session;
    // A reference, so the const call operators can still fill the caller's object.
    DialogTexts& texts;
    void operator()(const OutcomeError::ClaudeMissing&) const {
      texts.instruction = catalog_message(language, CatalogKey::claude_missing);
      texts.content = catalog_message(language, CatalogKey::claude_missing_detail,
                                      {{"prompt", kPromptName}, {"session", session}});
      offer(session);
    }
    void operator()(const OutcomeError::LaunchFailed& failed) const {
      texts.instruction = catalog_message(language, CatalogKey::launch_failed);
      texts.content = catalog_message(language, CatalogKey::launch_failed_detail,
                                      {{"prompt", kPromptName}, {"session", session}, {"error", failed.detail}});
      offer(session);
    }
    // Makes no folder offer, even if `session` is not empty, so this box has the close button
    // alone.
    void operator()(const OutcomeError::SessionFailed& failed) const {
      texts.instruction = catalog_message(language, CatalogKey::session_failed);
      texts.content = catalog_message(language, CatalogKey::session_failed_detail, {{"error", failed.detail}});
    }
    // Sets the folder and its button together, which keeps the two optionals paired. An empty
    // folder leaves both unset.
    void offer(std::string_view folder) const {
      if (folder.empty()) return;
      texts.folder = std::string(folder);
      texts.open_button = catalog_message(language, CatalogKey::open_folder);
    }
  };
  std::visit(Visit{language, session, texts}, error.value);
  return texts;
}

void show_triage_dialog(const OutcomeError& error, std::string_view session) {
  const DialogTexts texts = dialog_texts(profile_instance::startup_language(), error, session);
  lib::WarningDialog dialog{.title = texts.title,
                            .primary = texts.instruction,
                            .secondary = texts.content,
                            .buttons = {},
                            .default_button = 0};
  // The order matters: with a folder, open is button 0 and close is 1; without one, close becomes
  // 0. The default index 0 therefore falls on whichever button comes first.
  if (texts.open_button) dialog.buttons.push_back(*texts.open_button);
  dialog.buttons.push_back(texts.close_button);
  const lib::DialogAnswer answer = lib::show_warning_dialog(dialog);
  // Checked before the button index, which means nothing when no box appeared.
  if (!answer.displayed) {
    std::fprintf(stderr, "%s\n\n%s\n", texts.instruction.c_str(), texts.content.c_str());
    return;
  }
  // Index 0 alone is not enough, because it is the close button when no folder was offered.
  if (texts.folder && answer.button == 0) {
    // A file manager that cannot be started leaves nothing more to do here.
    (void)lib::open_folder_in_file_manager(veltrix::platform::system_desktop_launcher(), *texts.folder);
  }
}

}  // namespace veltrix_lib::triage::native
