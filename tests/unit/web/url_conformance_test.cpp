// Runs the web-platform-tests URL parsing cases against parse_url. The data lives outside the
// repository; without it the test skips.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "web/url.h"

namespace kivo {
namespace {

// at throws when the key is missing, and get throws when the value is not a string.
std::string field(const nlohmann::json& test, const char* key) {
  return test.at(key).get<std::string>();
}

// The failures of one case, empty when it passes.
std::string check_case(const nlohmann::json& test) {
  std::string input = field(test, "input");
  std::optional<Url> base;
  // A missing or null base means the input is parsed on its own.
  if (test.contains("base") && !test["base"].is_null()) {
    base = parse_url(field(test, "base"));
    if (!base) return "base does not parse";
  }
  std::optional<Url> url = parse_url(input, base ? &*base : nullptr);
  // A case marked as a failure passes only when parsing fails. Otherwise the returned message
  // gives the href that was produced.
  if (test.value("failure", false)) return url ? "parsed as " + url->href() : "";
  if (!url) return "failed to parse";

  // A missing port becomes an empty string, the form the expected data uses.
  std::string port = url->port() ? std::to_string(*url->port()) : "";
  std::string host(url->host());
  // An empty or missing query gives "" rather than "?". The same holds for the fragment and "#".
  std::string search =
      url->query() && !url->query()->empty() ? "?" + std::string(*url->query()) : "";
  std::string hash =
      url->fragment() && !url->fragment()->empty() ? "#" + std::string(*url->fragment()) : "";
  std::ostringstream out;
  // Only the keys a case lists are compared, and every mismatch is added to one message.
  auto expect = [&](const char* key, const std::string& actual) {
    if (test.contains(key) && field(test, key) != actual) {
      out << key << ": got '" << actual << "' want '" << field(test, key) << "'; ";
    }
  };
  expect("href", url->href());
  expect("protocol", std::string(url->scheme()) + ":");
  expect("username", std::string(url->username()));
  expect("password", std::string(url->password()));
  // The host gets ":port" only when a port is present.
  expect("host", port.empty() ? host : host + ":" + port);
  expect("hostname", host);
  expect("port", port);
  expect("pathname", std::string(url->path()));
  expect("search", search);
  expect("hash", hash);
  expect("origin", url->origin());
  return out.str();
}

TEST(UrlConformance, EveryCaseOfTheWebPlatformSuitePasses) {
  const std::filesystem::path path = KIVO_URL_TESTDATA;
  if (!std::filesystem::exists(path)) {
    // A clone without the shared test data may skip the suite; CI must not pass without it.
    const char* ci = std::getenv("CI");
    // Only the exact value "true" turns a missing file into a failure.
    if (ci != nullptr && std::string_view(ci) == "true") {
      FAIL() << "URL test data not found at " << path << " (CI=true needs it)";
    }
    GTEST_SKIP() << "URL test data not found at " << path
                 << "; the web-platform-tests cases are not run";
  }
  std::ifstream file(path);
  nlohmann::json cases = nlohmann::json::parse(file);
  size_t ran = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object()) continue;  // comments between the cases
    ++ran;
    std::string failure = check_case(test);
    std::string base = test.contains("base") && !test["base"].is_null() ? field(test, "base") : "";
    EXPECT_EQ(failure, "") << "input '" << field(test, "input") << "' base '" << base << "'";
  }
  // The lower bound catches a file that parsed but held few or no cases.
  EXPECT_GT(ran, 800u);
}

}  // namespace
}  // namespace kivo
