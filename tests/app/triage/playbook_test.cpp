// The agent's prompt: a header naming this session's files by their full paths and the
// inbox as shown, then a playbook that is the same text for every session.
#include <algorithm>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/triage/content.hpp"

namespace veltrix_lib::triage {
namespace {

namespace fs = std::filesystem;

// Cuts the prompt at the first rule line, so bullets inside the playbook are not counted. Without
// a rule, find gives npos and the whole prompt is searched. Lines come back in order and without
// their line feeds.
std::vector<std::string> listed_lines(const std::string& prompt) {
  std::vector<std::string> lines;
  std::istringstream in(prompt.substr(0, prompt.find("\n---\n")));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("- ")) lines.push_back(line);
  }
  return lines;
}

// Renders the same session with and without a report. The inbox is given with a trailing slash to
// show that the header drops it.
TEST(PlaybookPrompt, TheHeaderListsEveryFileByItsFullPath) {
  const fs::path session = "/home/ana/.local/state/com.veltrix.app/triage/20260101-101010";
  const std::string without = render_playbook_prompt("2.1.0", session, "/srv/in/", std::nullopt);
  const std::string with = render_playbook_prompt("2.1.0", session, "/srv/in/", session / "report.md");
  EXPECT_TRUE(without.starts_with("# Veltrix diagnosis\n\nA team member opened \"Diagnosticar un problema\" in "
                                  "Veltrix 2.1.0 on this machine."));
  const std::string s = session.string();
  // Compares the complete list, so an extra, missing or moved bullet fails. The two scripts share
  // one bullet, as do the two templates, which makes five bullets for seven paths.
  EXPECT_EQ(listed_lines(without), (std::vector<std::string>{
                                       "- Machine context: " + s + "/context.md",
                                       "- Scripts: " + s + "/scripts/write-package.py and " + s +
                                           "/scripts/check-veltrix-running.py",
                                       "- Templates: " + s + "/templates/bug.md and " + s + "/templates/suggestion.md",
                                       "- Session folder: " + s,
                                       "- Package inbox: /srv/in",
                                   }));
  const std::vector<std::string> six = listed_lines(with);
  // Must stop on a wrong count, because the next line indexes into the list.
  ASSERT_EQ(six.size(), 6u);
  // The report takes index 1, between the machine context and the scripts, and pushes the other
  // four bullets down by one.
  EXPECT_EQ(six[1], "- Error that was on screen when the diagnosis opened: " + s + "/report.md");
  // Fixes the seam between header and playbook: the inbox is the last bullet, then come the
  // closing sentence, the rule and the playbook title, with a blank line between each.
  EXPECT_NE(without.find("- Package inbox: /srv/in\n\nFollow the playbook below, starting by greeting the person in "
                         "Spanish and asking what went wrong.\n\n---\n\n# Veltrix diagnosis playbook\n"),
            std::string::npos);
}

TEST(PlaybookPrompt, TheInboxIsShownWithoutTrailingSlashesAndAnEmptyOneIsTheSessionPackage) {
  const fs::path session = "/tmp/s";
  // All trailing slashes go, but a lone "/" stays because stripping it would leave no path. An
  // empty inbox falls back to the package folder inside the session, here "/tmp/s/package".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/srv/in/", "/srv/in"}, {"/srv/in//", "/srv/in"}, {"/", "/"}, {"", "/tmp/s/package"}};
  for (const auto& [inbox, shown] : cases) {
    const std::vector<std::string> lines = listed_lines(render_playbook_prompt("1", session, inbox, std::nullopt));
    // Taking the last bullet works because the inbox closes the header list.
    EXPECT_EQ(lines.back(), "- Package inbox: " + shown) << inbox;
  }
}

TEST(PlaybookPrompt, ThePlaybookIsTheSameForEverySessionAndEndsWithTheLastStep) {
  // Keeps everything from the rule onwards, which is the half that listed_lines throws away.
  auto body = [](const std::string& prompt) { return prompt.substr(prompt.find("\n---\n")); };
  // The two prompts differ in version, session, inbox and presence of a report, so a value from
  // any of them that reached the playbook would make the bodies differ.
  const std::string one = render_playbook_prompt("2.1.0", "/a/one", "/srv/x", fs::path("/a/one/report.md"));
  const std::string two = render_playbook_prompt("9.9.9", "/b/two", "", std::nullopt);
  EXPECT_EQ(body(one), body(two));
  EXPECT_TRUE(one.ends_with("Done when the person confirmed the outcome or chose to stop.\n"));
  for (std::string_view heading : {"## Rules", "## Product facts", "## Veltrix closed", "## Sequence",
                                   "### 1. First message", "### 2. Context", "### 3. Diagnosis", "### 4. Options",
                                   "### 5. Package", "### 6. Fix", "### 7. Close"}) {
    // The line feeds on both sides make the heading a whole line: "## Rules" is not found inside
    // "### Rules" or a longer title.
    EXPECT_NE(body(one).find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
  }
  EXPECT_EQ(std::count(one.begin(), one.end(), '\r'), 0);
}

TEST(SessionAssets, TheToolsAndTemplatesAreTheKeptFiles) {
  std::vector<std::string> paths;
  for (const SessionAsset& asset : session_assets()) {
    paths.emplace_back(asset.relative_path);
    // Each asset has to end its last line, carry no UTF-8 byte order mark and contain no leftover
    // "@VELTRIX_" text.
    EXPECT_TRUE(asset.text.ends_with("\n")) << asset.relative_path;
    EXPECT_FALSE(asset.text.starts_with("\xEF\xBB\xBF")) << asset.relative_path;
    EXPECT_EQ(asset.text.find("@VELTRIX_"), std::string_view::npos) << asset.relative_path;
  }
  // The order counts as well as the names, since the check below picks the bug template by index
  // 2.
  EXPECT_EQ(paths, (std::vector<std::string>{"scripts/write-package.py", "scripts/check-veltrix-running.py",
                                             "templates/bug.md", "templates/suggestion.md"}));
  EXPECT_TRUE(session_assets()[2].text.starts_with(
      "# <Título>\n\nVeltrix <versión en la que pasó, o \"desconocida\"> | Linux <distribución y kernel> | <fecha>\n"));
}

}  // namespace
}  // namespace veltrix_lib::triage
