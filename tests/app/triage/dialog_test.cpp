#include "app/triage/native/dialog.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrix_lib::triage::native {
namespace {

Language language_of(const char* lang) {
  return profile_instance::startup_language([&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "LANG") return lang;
    return std::nullopt;
  });
}

TEST(TriageDialog, SpanishForEverySpanishRegionOnly) {
  const OutcomeError missing{OutcomeError::ClaudeMissing{}};
  for (const char* lang : {"es_AR.UTF-8", "es_ES", "es_MX.UTF-8", "es"}) {
    SCOPED_TRACE(lang);
    EXPECT_EQ(dialog_texts(language_of(lang), missing, "/s").title, "Veltrix - Diagnosticar un problema");
  }
  for (const char* lang : {"ca_ES", "pt_BR", "C.UTF-8", "eso"}) {
    SCOPED_TRACE(lang);
    EXPECT_EQ(dialog_texts(language_of(lang), missing, "/s").title, "Veltrix - Diagnose a problem");
  }
}

TEST(TriageDialog, TextsAndButtonsByKind) {
  const DialogTexts missing =
      dialog_texts(Language::es, OutcomeError{OutcomeError::ClaudeMissing{}}, "/t/20260101-000000");
  EXPECT_EQ(missing.instruction,
            "No encontramos Claude Code (claude), así que no se abrió la consola del diagnóstico.");
  EXPECT_THAT(missing.content,
              testing::EndsWith("\n\nArchivo para pegar: prompt.md, en la carpeta de la sesión:\n/t/20260101-000000"));
  EXPECT_EQ(missing.folder, "/t/20260101-000000");
  EXPECT_EQ(missing.open_button, "Abrir carpeta");
  EXPECT_EQ(missing.close_button, "Cerrar");

  const DialogTexts launch =
      dialog_texts(Language::en, OutcomeError{OutcomeError::LaunchFailed{"no terminal {session}"}}, "/t/s");
  EXPECT_EQ(launch.instruction, "The diagnosis console could not be opened.");
  EXPECT_EQ(launch.content,
            "File to paste into an agent: prompt.md, in the session folder:\n/t/s\n\nDetails: no terminal {session}");
  EXPECT_EQ(launch.open_button, "Open folder");

  const DialogTexts session = dialog_texts(Language::es, OutcomeError{OutcomeError::SessionFailed{"x"}}, "");
  EXPECT_EQ(session.instruction, "No se pudo preparar la sesión de diagnóstico.");
  EXPECT_EQ(session.content, "Detalle: x");
  EXPECT_EQ(session.folder, std::nullopt);
  EXPECT_EQ(session.open_button, std::nullopt);
  EXPECT_EQ(session.close_button, "Cerrar");

  EXPECT_EQ(dialog_texts(Language::en, OutcomeError{OutcomeError::ClaudeMissing{}}, "").open_button, std::nullopt);
}

TEST(TriageDialog, PlaceholdersInTheirOrder) {
  EXPECT_EQ(catalog_message(Language::en, CatalogKey::launch_failed_detail,
                            {{"prompt", "{session}"}, {"session", "/s"}, {"error", "{prompt}"}}),
            "File to paste into an agent: /s, in the session folder:\n/s\n\nDetails: {prompt}");
  EXPECT_EQ(catalog_message(Language::es, CatalogKey::open_folder_question), "¿Abrir la carpeta de la sesión?");
}

}  // namespace
}  // namespace veltrix_lib::triage::native
