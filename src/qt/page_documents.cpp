/*
 * Carries out the document tracking declared alongside. EnginePage turns the three page requests
 * into QWebEnginePage calls, PageDocuments counts loads, numbers tokens and holds scripts, and
 * DocumentReports checks a relay's mark before handing it on. load_started must come first:
 * load_finished and document_ready return at once unless a load is under way. Whichever of the two
 * settles first clears the loading flag, and the other is then ignored.
 */
#include "qt/page_documents.h"

#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cmath>
#include <limits>

#include "qt/bridge_scripts.h"

namespace kivo {
namespace {

// The name under which the one mark script is kept in the page's collection, so that the next
// load's mark can find and replace it.
const QString LOAD_MARK_SCRIPT = QStringLiteral("kivo-load-mark");

class EnginePage final : public DocumentPage {
 public:
  explicit EnginePage(QWebEnginePage& page) : page_(&page) {}

  void run(const QString& script) override {
    if (page_) page_->runJavaScript(script);
  }

  void ask_token(std::function<void(const QString&)> answer) override {
    if (!page_) return;
    QPointer<QWebEnginePage> page = page_;
    // The answer comes back on the GUI thread, and not at all when the page is gone first.
    page_->runJavaScript(bridge_document_token_script(), BRIDGE_WORLD_ID,
                         [page, answer = std::move(answer)](const QVariant& token) {
                           if (page) answer(token.toString());
                         });
  }

  void mark_documents(unsigned mark) override {
    if (!page_) return;
    QWebEngineScriptCollection& scripts = page_->scripts();
    // The previous load's script is taken out first; otherwise the old mark scripts would stay in
    // the collection beside the new one.
    for (const QWebEngineScript& old : scripts.find(LOAD_MARK_SCRIPT)) scripts.remove(old);
    QWebEngineScript script;
    script.setName(LOAD_MARK_SCRIPT);
    script.setSourceCode(bridge_load_mark_script(mark));
    // Injected when a document is created, before any of the page's own scripts run, and only in
    // the main frame.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(BRIDGE_WORLD_ID);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
  }

 private:
  QPointer<QWebEnginePage> page_;
};

}  // namespace

std::unique_ptr<DocumentPage> engine_document_page(QWebEnginePage& page) {
  return std::make_unique<EnginePage>(page);
}

PageDocuments::PageDocuments(std::unique_ptr<DocumentPage> page,
                             std::function<void(DocumentId)> started)
    : page_(std::move(page)), started_(std::move(started)) {}

void PageDocuments::load_started() {
  loading_ = true;
  // load_ starts at 0 and is raised before use, so the first load marks its documents 1 and the
  // next one 2; a word bearing 1 is then refused.
  page_->mark_documents(++load_);
}

void PageDocuments::load_finished() {
  // The callback keeps the load's number; if a load started meanwhile and raised load_ from 3 to
  // 4, the answer about load 3 is dropped.
  if (!loading_) return;
  // Asked of the document the page shows now.
  page_->ask_token([this, load = load_](const QString& token) {
    // Settled meanwhile, or another load started: its document settles it.
    if (loading_ && load == load_) settle(token);
  });
}

void PageDocuments::document_ready(const QString& token, unsigned mark) {
  if (!loading_ || mark != load_ || token.isEmpty()) return;
  settle(token);
}

void PageDocuments::settle(const QString& token) {
  DocumentId shown = 0;
  // A token numbered during the load keeps its number; a document whose calls got 5 from
  // document_of settles as 5.
  if (auto found = documents_.find(token); !token.isEmpty() && found != documents_.end()) {
    shown = found->second;
  } else {
    shown = next_++;  // a document that has not called yet, or one without a relay
  }
  // Every other token seen during the load belonged to a document now gone; once cleared,
  // document_of answers none for its later calls.
  documents_.clear();
  if (!token.isEmpty()) documents_.emplace(token, shown);
  loading_ = false;
  if (shown != current_) {
    current_ = shown;
    if (started_) started_(shown);
  }
  // The waiting scripts are taken out of waiting_ before the loop, then run in the order they were
  // queued.
  std::vector<std::pair<QString, std::optional<DocumentId>>> waiting;
  waiting.swap(waiting_);
  for (const auto& [script, document] : waiting) run_now(script, document);
}

std::optional<DocumentId> PageDocuments::document_of(const QString& token) {
  if (auto found = documents_.find(token); found != documents_.end()) return found->second;
  // During a load an unknown token gets the next number, so the document being left and the new
  // one keep apart ids until settle picks one.
  if (!loading_ || token.isEmpty()) return std::nullopt;
  const DocumentId document = next_++;
  documents_.emplace(token, document);
  return document;
}

void PageDocuments::run(const QString& script, std::optional<DocumentId> document) {
  if (loading_) {
    waiting_.emplace_back(script, document);
    return;
  }
  run_now(script, document);
}

void PageDocuments::run_now(const QString& script, std::optional<DocumentId> document) {
  // A script bound to document 4 is dropped when the load settled on 5.
  if (document && *document != current_) return;
  page_->run(script);
}

DocumentReports::DocumentReports(PageDocuments& documents, QObject* parent)
    : QObject(parent), documents_(documents) {}

void DocumentReports::ready(const QString& token, double mark) {
  // The relay sends what the bridge world's mark script set; anything else is no mark.
  if (!(mark >= 0 && mark <= std::numeric_limits<unsigned>::max()) || std::trunc(mark) != mark) {
    return;
  }
  documents_.document_ready(token, static_cast<unsigned>(mark));
}

}  // namespace kivo
