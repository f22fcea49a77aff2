// Which document a window shows while pages load, against a stand-in page: scripts that wait for a
// load go to the document it leaves behind as soon as that document is ready, once, and never to
// one that is being left.
#include "qt/page_documents.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kivo {
namespace {

struct PageLog {
  std::vector<QString> ran;
  unsigned mark = 0;                                       // what the documents made now bear
  std::vector<std::function<void(const QString&)>> asked;  // token questions not yet answered
};

class StandInPage final : public DocumentPage {
 public:
  explicit StandInPage(PageLog& log) : log_(log) {}
  void run(const QString& script) override { log_.ran.push_back(script); }
  void ask_token(std::function<void(const QString&)> answer) override {
    log_.asked.push_back(std::move(answer));
  }
  void mark_documents(unsigned mark) override { log_.mark = mark; }

 private:
  PageLog& log_;
};

class PageDocumentsTest : public testing::Test {
 protected:
  using Ran = std::vector<QString>;

  // A navigation starts; the mark its documents bear.
  unsigned navigate() {
    documents_.load_started();
    return page_.mark;
  }

  PageLog page_;
  std::vector<DocumentId> started_;
  PageDocuments documents_{std::make_unique<StandInPage>(page_),
                           [this](DocumentId document) { started_.push_back(document); }};
};

TEST_F(PageDocumentsTest, ReadyDocumentGetsWhatWaitedAtOnceAndOnlyOnce) {
  const unsigned mark = navigate();
  documents_.run("one", std::nullopt);
  // The new document calls before it is ready (a listener, say), and is sent an event.
  const std::optional<DocumentId> caller = documents_.document_of("new");
  ASSERT_TRUE(caller);
  documents_.run("event", caller);
  documents_.run("two", std::nullopt);
  EXPECT_EQ(page_.ran, Ran{});

  documents_.document_ready("new", mark);
  EXPECT_EQ(page_.ran, (Ran{"one", "event", "two"}));
  // The document it called from is the one shown: its listeners stay.
  EXPECT_EQ(started_, std::vector<DocumentId>{*caller});

  documents_.run("three", caller);
  documents_.document_ready("new", mark);  // said twice
  documents_.load_finished();              // its last image has come
  EXPECT_EQ(page_.ran, (Ran{"one", "event", "two", "three"}));
  EXPECT_TRUE(page_.asked.empty());
  EXPECT_EQ(documents_.document_of("new"), caller);
}

TEST_F(PageDocumentsTest, OnlyADocumentOfTheLatestNavigationIsHeard) {
  const unsigned first = navigate();
  documents_.document_ready("left", first);
  const std::optional<DocumentId> left = documents_.document_of("left");
  ASSERT_TRUE(left);

  const unsigned second = navigate();
  documents_.run("hook", std::nullopt);
  documents_.run("to the left page", left);
  // The page being left, which had not said so yet, and a word without a token.
  documents_.document_ready("left", first);
  documents_.document_ready("late", first);
  documents_.document_ready("", second);
  EXPECT_EQ(page_.ran, Ran{});
  // The page is being left, but is still there to call until the new one shows.
  EXPECT_EQ(documents_.document_of("left"), left);

  // Another navigation overtakes the second before its document is ready.
  const unsigned third = navigate();
  documents_.document_ready("overtaken", second);
  EXPECT_EQ(page_.ran, Ran{});

  documents_.document_ready("shown", third);
  EXPECT_EQ(page_.ran, Ran{"hook"});
  EXPECT_EQ(documents_.document_of("left"), std::nullopt);
  // A word from a document nobody waits for changes nothing.
  documents_.document_ready("stray", third);
  documents_.run("after", std::nullopt);
  EXPECT_EQ(page_.ran, (Ran{"hook", "after"}));
  EXPECT_EQ(started_.size(), 2u);
}

TEST_F(PageDocumentsTest, TheLoadsEndSettlesWhatNoDocumentSaid) {
  navigate();
  const std::optional<DocumentId> page = documents_.document_of("page");
  ASSERT_TRUE(page);
  documents_.run("hook", page);
  documents_.load_finished();
  ASSERT_EQ(page_.asked.size(), 1u);
  page_.asked[0]("page");
  EXPECT_EQ(page_.ran, Ran{"hook"});
  EXPECT_EQ(started_, std::vector<DocumentId>{*page});

  // A navigation that comes to nothing (a download): the page stays, and gets what waited.
  navigate();
  documents_.run("kept", page);
  documents_.load_finished();
  page_.asked[1]("page");
  EXPECT_EQ(page_.ran, (Ran{"hook", "kept"}));
  EXPECT_EQ(started_.size(), 1u);

  // The answer comes after another navigation has started: that one's document settles it.
  navigate();
  documents_.run("next", std::nullopt);
  documents_.run("old page's", page);
  documents_.load_finished();
  const unsigned latest = navigate();
  page_.asked[2]("page");
  EXPECT_EQ(page_.ran, (Ran{"hook", "kept"}));
  documents_.document_ready("next", latest);
  EXPECT_EQ(page_.ran, (Ran{"hook", "kept", "next"}));
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_NE(started_[1], *page);
  EXPECT_EQ(documents_.document_of("page"), std::nullopt);
}

}  // namespace
}  // namespace kivo
