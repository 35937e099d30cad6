#include "core/origin_credentials.hpp"

#include <gtest/gtest.h>

namespace veltrix {
namespace {

TEST(OriginCredentials, OnlySshKeepsItsUserName) {
  struct Case {
    std::string_view url;
    std::string_view shown;
  };
  for (const auto& [url, shown] : {
           Case{"https://github.com/acme/prompts.git", "https://github.com/acme/prompts.git"},
           Case{"https://ghp_token@github.com/acme/prompts.git", "https://github.com/acme/prompts.git"},
           Case{"https://user:secret@github.com/acme/prompts", "https://github.com/acme/prompts"},
           Case{"https://user:p@ss@ado.test/tfs/c/p/_git/r", "https://ado.test/tfs/c/p/_git/r"},
           Case{"https://tok@host", "https://host"},
           Case{"https://tok@host?x=@y", "https://host?x=@y"},
           Case{"https://host/path@v2", "https://host/path@v2"},
           Case{"http://user:pw@host:8080/x", "http://host:8080/x"},
           Case{"git+https://tok@host/x", "git+https://host/x"},
           Case{"file://user@host/srv/x.git", "file://host/srv/x.git"},
           Case{"ssh://git@github.com/acme/prompts", "ssh://git@github.com/acme/prompts"},
           Case{"ssh://git:secret@host:22/x", "ssh://git@host:22/x"},
           Case{"SSH://git:secret@host/x", "SSH://git@host/x"},
           Case{"ssh://:secret@host/x", "ssh://host/x"},
           Case{"git@github.com:acme/prompts.git", "git@github.com:acme/prompts.git"},
           Case{"user:secret@host:path", "user:secret@host:path"},
           Case{"", ""},
       }) {
    SCOPED_TRACE(url);
    EXPECT_EQ(strip_origin_credentials(url), shown);
  }
}

}  // namespace
}  // namespace veltrix
