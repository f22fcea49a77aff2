// Small parts of the Qt shell that need no display: how URL texts become QUrls, how a page's text
// becomes UTF-8 and how answers are written into the relay's script.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <atomic>
#include <optional>
#include <thread>

#include "qt/bridge_scripts.h"
#include "qt/main_loop.h"
#include "qt/page_text.h"
#include "qt/url_text.h"
#include "web/json_text.h"

namespace kivo {
namespace {

TEST(ToQurl, KeepsEscapesBesideAPercentThatStartsNone) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      // A lone "%" once made QUrl escape every "%", so "%23" reached the page as "%2523".
      {"data:text/html,a{width:100%}b{color:%232b2d31}",
       "data:text/html,a%7Bwidth:100%25%7Db%7Bcolor:%232b2d31%7D"},
      {"data:text/html,50%", "data:text/html,50%25"},
      {"https://kivoapp.example/app?open=rooms/42", "https://kivoapp.example/app?open=rooms/42"},
      {"https://kivoapp.example/a%20b?q=%E2%9C%93", "https://kivoapp.example/a%20b?q=%E2%9C%93"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_qurl(c.text).toEncoded().toStdString(), c.encoded) << c.text;
  }
}

// Queries run inline on the GUI thread, are answered from workers, and release every waiter
// once the loop stops, whether the waiter's task was already queued or not.
TEST(MainLoop, AnswersQueriesAndReleasesThemWhenItStops) {
  int argc = 1;
  char name[] = "qt_shell_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  MainLoop loop;
  EXPECT_EQ(loop.query<int>([] { return 7; }), 7);

  std::atomic<bool> done = false;
  std::optional<int> answer;
  std::thread worker([&] {
    answer = loop.query<int>([&] { return loop.on_main_thread() ? 42 : -1; });
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(answer, 42);

  std::optional<int> late_answer = 0;
  std::thread late([&] { late_answer = loop.query<int>([] { return 1; }); });
  loop.stop();
  late.join();
  EXPECT_EQ(late_answer, std::nullopt);
  EXPECT_FALSE(loop.post([] {}));
}

// The answer script, run against a stand-in relay, hands over exactly the text it was given.
TEST(BridgeAnswerScript, CarriesAnyTextIntact) {
  int argc = 1;
  char name[] = "qt_shell_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QJSEngine engine;
  engine.evaluate(
      "var got = null; var window = {__kivoRelayAnswer: function (t, id, ok, text) {"
      " got = [t, id, ok, text]; }};");
  const QString texts[] = {QStringLiteral("plain"), QStringLiteral("\"quoted\" and \\back\\"),
                           QStringLiteral("line\nbreak\ttab\u0001"),
                           QStringLiteral("separators \u2028 \u2029 and ✓ 😀")};
  for (const QString& text : texts) {
    engine.evaluate(bridge_answer_script(QStringLiteral("to'k\"en"), 42, false, text));
    QJSValue got = engine.globalObject().property("got");
    ASSERT_TRUE(got.isArray()) << text.toStdString();
    EXPECT_EQ(got.property(0).toString(), QStringLiteral("to'k\"en"));
    EXPECT_EQ(got.property(1).toNumber(), 42);
    EXPECT_FALSE(got.property(2).toBool());
    EXPECT_EQ(got.property(3).toString(), text);
  }
}

// A page's arguments reach the shell as UTF-16. JSON.stringify escapes a lone half of a surrogate
// pair, but should one arrive raw, it becomes U+FFFD like an escaped one, and the arguments are
// still read.
TEST(PageText, HalvesOfSurrogatePairsBecomeReplacementCharacters) {
  const QChar high(0xD83D);
  const QChar low(0xDE00);
  const std::string FFFD = "\xEF\xBF\xBD";
  const struct {
    QString text;
    std::string utf8;
  } cases[] = {
      {QStringLiteral("caf\u00e9 \u2713"), "caf\xC3\xA9 \xE2\x9C\x93"},
      {QString(high) + low, "\xF0\x9F\x98\x80"},
      {QStringLiteral("cut ") + high, "cut " + FFFD},
      {QString(high) + QStringLiteral("x"), FFFD + "x"},
      {QString(low) + high, FFFD + FFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_text_utf8(c.text), c.utf8) << c.text.toStdString();
  }
  const QString args = QStringLiteral("{\"title\":\"cut ") + high + QStringLiteral("\"}");
  EXPECT_EQ(parse_page_json_value(page_text_utf8(args)),
            nlohmann::json({{"title", "cut " + FFFD}}));
}

}  // namespace
}  // namespace kivo
