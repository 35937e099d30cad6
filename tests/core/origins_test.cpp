// The origins file of a context and origin URLs: match keys, credentials in a URL and
// their removal, reading, validation and the canonical text with its header.
#include "core/origins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veltrix::origins {
namespace {

using Messages = std::vector<std::string>;

OriginsFile parse_ok(std::string_view text) {
  auto file = parse_origins_file(text);
  EXPECT_TRUE(file.has_value()) << file.error().message();
  return file.value_or(OriginsFile{});
}

std::string render_ok(const OriginsFile& file) {
  auto text = render_origins_file(file);
  EXPECT_TRUE(text.has_value()) << text.error().message();
  return text.value_or("");
}

TEST(NormalizeOrigin, MatchKeys) {
  struct Case {
    std::string url;
    std::string key;
  };
  const Case cases[] = {
      {"https://User@Host:8443/Team/Repo.git/", "host/team/repo"},
      {"git@Host:Team/Repo.git", "host/team/repo"},
      {"ssh://git@host:2222/team/repo.git", "host/team/repo"},
      {"http://host/team/repo//", "host/team/repo"},
      {"git@host:2222/team/repo", "host/2222/team/repo"},
      {"https://host:/team/repo", "host//team/repo"},
      {"https://host:abc/team", "host/abc/team"},
      {"host/team/Repo.GIT", "host/team/repo.git"},
      {"git://host/team/repo", "git///host/team/repo"},
      {"HTTPS://Host/x", "https///host/x"},
      {"  https://u:tok@h/t/r \n", "h/t/r"},
      {"https://a@b@host/r", "host/r"},                             // the last "@" of the authority
      {"https://host/team/a@b", "host/team/a@b"},                   // an "@" in the path stays
      {"https://host:8443", "host"},                                // a port and no path
      {"https://host/ΟΔΥΣΣΕΥΣ/Repo", "host/οδυσσευς/repo"},       // Final_Sigma
      {"https://İstanbul.example/r", "i\xCC\x87stanbul.example/r"},  // SpecialCasing
      {"", ""},
      {" \t\n", ""},
  };
  for (const auto& [url, key] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(normalize_origin(url), key);
  }
  // The forms of one repository share one key.
  EXPECT_EQ(normalize_origin("https://github.com/team/repo.git"), normalize_origin("git@github.com:team/repo"));
}

TEST(SplitScheme, SchemeRules) {
  struct Case {
    std::string url;
    std::optional<std::string> scheme;
  };
  const Case cases[] = {
      {"https://h/r", "https"}, {"git+ssh://h/r", "git+ssh"}, {"a1.-+://x", "a1.-+"}, {"HTTPS://h", "HTTPS"},
      {"://h", std::nullopt},   {"1http://h", std::nullopt},  {"ht tp://h", std::nullopt}, {"git@h:r", std::nullopt},
  };
  for (const auto& [url, scheme] : cases) {
    SCOPED_TRACE(url);
    auto split = split_scheme(url);
    EXPECT_EQ(split.has_value(), scheme.has_value());
    if (split && scheme) {
      EXPECT_EQ(split->first, *scheme);
    }
  }
  EXPECT_EQ(split_scheme("https://h/r")->second, "h/r");
}

TEST(ParseUserinfo, Parts) {
  auto https = parse_userinfo("  https://u:p@host:8443/team/repo.git ");
  ASSERT_TRUE(https);
  EXPECT_EQ(https->userinfo, "u:p");
  EXPECT_EQ(https->rest, "host:8443/team/repo.git");
  EXPECT_EQ(https->first_path_segment, "team");
  EXPECT_EQ(https->scheme, "https");

  auto scp = parse_userinfo("git@host:team/repo");
  ASSERT_TRUE(scp);
  EXPECT_EQ(scp->userinfo, "git");
  EXPECT_EQ(scp->rest, "host:team/repo");
  EXPECT_EQ(scp->first_path_segment, "");
  EXPECT_FALSE(scp->scheme);

  EXPECT_EQ(parse_userinfo("https://a@b@host/r")->userinfo, "a@b");
  EXPECT_EQ(parse_userinfo("https://u@host")->first_path_segment, "");
  EXPECT_FALSE(parse_userinfo("https://host/team/a@b"));
  EXPECT_FALSE(parse_userinfo("host:team/a@b"));
  EXPECT_FALSE(parse_userinfo("https://host/r"));
}

TEST(OriginCredentials, DetectionAndRemoval) {
  const std::string user30(30, 'a');
  const std::string long_user = "abcdefghij0123456789ABCDEFGHIJ";  // 30 ASCII letters and digits
  struct Case {
    std::string url;
    bool credentials;
    std::string stripped;
  };
  const std::vector<Case> cases = {
      {"https://u:p@h/t/r", true, "https://h/t/r"},
      {"https://alice@h/t/r", false, "https://h/t/r"},  // a plain https user still goes
      {"http://u@h/r", false, "http://h/r"},
      {"git://u:p@h/r", true, "git://h/r"},
      {"HTTPS://u@h/r", false, "HTTPS://h/r"},
      {"ssh://u:p@h:22/r", true, "ssh://u@h:22/r"},
      {"ssh://u:p@h/r", true, "ssh://u@h/r"},
      {"ssh://:p@h/r", true, "ssh://h/r"},
      {"ssh://git@h/r", false, "ssh://git@h/r"},
      {"SSH://u:p@h/r", true, "SSH://h/r"},  // not git's ssh scheme
      {"git@github.com:team/repo.git", false, "git@github.com:team/repo.git"},
      {"ghp_x@host:t/r", true, "ghp_x@host:t/r"},  // no scheme: kept, and refused by validation
      {"https://h/t/r", false, "https://h/t/r"},
      {"ssh://" + long_user + "@h/r", false, "ssh://" + long_user + "@h/r"},
      {"https://" + long_user + "@h/r", true, "https://h/r"},
      {"https://" + long_user + "@h/" + long_user + "/r", false, "https://h/" + long_user + "/r"},
      {"https://" + long_user.substr(0, 19) + "@h/r", false, "https://h/r"},
      {"https://" + long_user + "-x@h/r", false, "https://h/r"},  // not only letters and digits
      {" https://u:p@h/r\n", true, "https://h/r"},
  };
  for (const auto& [url, credentials, stripped] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(origin_has_credentials(url), credentials);
    EXPECT_EQ(strip_origin_credentials(url), stripped);
  }
  for (std::string_view prefix : {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_", "glpat-", "gldt-", "glcbt-"}) {
    SCOPED_TRACE(prefix);
    const std::string url = "ssh://" + std::string(prefix) + "x@h/r";
    EXPECT_TRUE(origin_has_credentials(url));
    EXPECT_TRUE(origin_has_credentials(std::string(prefix) + "x@h:t/r"));
  }
  EXPECT_FALSE(origin_has_credentials("ssh://gh_x@h/r"));
  // Stripping removes what the test finds.
  EXPECT_FALSE(origin_has_credentials(strip_origin_credentials("https://u:p@h/t/r")));
}

TEST(OriginCredentials, RemovalInsideAText) {
  struct Case {
    std::string_view text;
    std::string_view stripped;
  };
  for (const Case& c : {
           Case{R"(invalid type: string "https://u:tok@h/r", expected a sequence)",
                R"(invalid type: string "https://h/r", expected a sequence)"},
           Case{"see 'ssh://git:pw@h/r' and\thttps://ghp_x@h/t", "see 'ssh://git@h/r' and\thttps://h/t"},
           Case{"git@h:t/r.git stays; so does a://b", "git@h:t/r.git stays; so does a://b"},
           Case{"", ""},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(strip_credentials_in_text(c.text), c.stripped);
  }
}

TEST(OriginAddress, HttpsAndSshOnly) {
  struct Case {
    std::string_view url;
    bool accepted;
  };
  for (const auto& [url, accepted] : {Case{"https://github.com/o/r.git", true}, Case{"HTTPS://h/r", true},
                                      Case{"http://h/t/r", true}, Case{"ssh://git@h:22/o/r", true},
                                      Case{"git@github.com:o/r.git", true}, Case{"https://u:p@h/r", true},
                                      Case{"ext::sh -c touch% /tmp/x", false}, Case{"ext::sh", false},
                                      Case{"--upload-pack=touch /tmp/x", false}, Case{"javascript:alert(1)", false},
                                      Case{"file:///etc/passwd", false}, Case{"ftp://h/r", false},
                                      Case{"/srv/repo.git", false}, Case{"h:r", false}, Case{"git@h:", false},
                                      Case{"-oProxyCommand=x@h:r", false}, Case{"https://-h/r", false},
                                      Case{"https:///r", false}, Case{"https://h/r\r\nx", false},
                                      Case{std::string_view("https://h/r\0", 12), false}, Case{"https://h/a b", false},
                                      Case{"", false}}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(is_origin_address(url), accepted);
  }
}

TEST(OriginsFileRead, EmptyForms) {
  for (std::string_view text : {"", "  \n\t\n", "# only a comment\n", "~\n", "match_origins: null\n",
                                "schema_version: 1\nmatch_origins:\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_ok(text), OriginsFile{});
  }
}

TEST(OriginsFileRead, KnownAndExtraKeys) {
  const OriginsFile file = parse_ok(
      "owner: team\nschema_version: 7\nmatch_origins:\n  - ' https://h/t/r '\n  - git@h:t/x\n"
      "notes:\n  a: [1, 2]\n");
  EXPECT_EQ(file.schema_version, 7u);
  EXPECT_EQ(file.match_origins, (std::vector<std::string>{" https://h/t/r ", "git@h:t/x"}));
  ASSERT_EQ(file.extra.size(), 2u);
  EXPECT_EQ(*file.extra[0].key.as_string(), "owner");
  EXPECT_EQ(*file.extra[1].key.as_string(), "notes");
  EXPECT_EQ(parse_ok("schema_version: 0\n").schema_version, 0u);
  EXPECT_EQ(parse_ok("schema_version: 4294967295\n").schema_version, 4294967295u);
  EXPECT_EQ(parse_ok("schema_version: !custom 3\n").schema_version, 3u);
}

TEST(OriginsFileRead, Failures) {
  struct Case {
    std::string text;
    std::string message;  // a part of the display text
  };
  const Case cases[] = {
      {"schema_version: -1\n", "YAML error: invalid value: integer `-1`, expected u32"},
      {"schema_version: 4294967296\n", "invalid value: integer `4294967296`, expected u32"},
      {"schema_version: 1.5\n", "YAML error: invalid type: floating point `1.5`, expected u32"},
      {"schema_version: '1'\n", "invalid type: string \"1\", expected u32"},
      {"schema_version: ~\n", "invalid type: null, expected u32"},
      {"match_origins:\n  - https://h/r\n  - 5\n", "invalid type: integer `5`, expected a string"},
      {"match_origins: https://h/r\n", "expected a sequence"},
      {"- https://h/r\n", "expected struct OriginsFile"},
      {"match_origins: []\nmatch_origins: []\n", "YAML error: "},
      {"other: !tag x\n", "untagged and internally tagged enums do not support enum input"},
      {"a: 1\n---\nb: 2\n", "YAML error: "},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto file = parse_origins_file(text);
    ASSERT_FALSE(file.has_value());
    EXPECT_NE(file.error().message().find(message), std::string::npos) << file.error().message();
  }
}

TEST(OriginsFileValidation, MessagesInOrder) {
  struct Case {
    std::vector<std::string> urls;
    Messages messages;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"https://github.com/t/r", "git@github.com:t/r.git", "  "},
       {"match_origins: \"git@github.com:t/r.git\" duplicates another registered origin",
        "match_origins: an origin URL is empty"}},
      {{"", "https://h/t/r"}, {"match_origins: an origin URL is empty"}},
      {{"https://h/t/r", " ghp_x@h:t/r "},
       {"match_origins: \"ghp_x@h:t/r\" carries embedded credentials — remove the credentials before the @",
        "match_origins: \"ghp_x@h:t/r\" duplicates another registered origin"}},
      {{"https://h/a", "https://h/b"}, {}},
  };
  for (const auto& [urls, messages] : cases) {
    SCOPED_TRACE(urls.size());
    OriginsFile file;
    file.match_origins = urls;
    EXPECT_EQ(validate_origins_file(file), messages);
  }
}

TEST(OriginsFileRender, HeaderKeysAndOrder) {
  EXPECT_EQ(kOriginsHeader.size(), 403u);
  EXPECT_EQ(std::ranges::count(kOriginsHeader, '\n'), 6);
  EXPECT_EQ(kFileName, "origins.yaml");

  EXPECT_EQ(render_ok(OriginsFile{}), std::string(kOriginsHeader) + "schema_version: 1\n");

  const OriginsFile read =
      parse_ok("notes: keep\nmatch_origins:\n  - https://h/t/r\nschema_version: 7\nlater:\n  x: 1\n");
  const std::string text = render_ok(read);
  EXPECT_EQ(text, std::string(kOriginsHeader) +
                      "schema_version: 7\nmatch_origins:\n- https://h/t/r\nnotes: keep\nlater:\n  x: 1\n");
  EXPECT_EQ(parse_ok(text), read);

  OriginsFile empty_list = read;
  empty_list.match_origins.clear();
  EXPECT_EQ(render_ok(empty_list), std::string(kOriginsHeader) + "schema_version: 7\nnotes: keep\nlater:\n  x: 1\n");
}

}  // namespace
}  // namespace veltrix::origins
