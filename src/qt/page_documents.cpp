#include "qt/page_documents.h"

#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>

#include "qt/bridge_scripts.h"

namespace kivo {

PageDocuments::PageDocuments(QWebEnginePage& page, std::function<void(DocumentId)> started)
    : page_(page), started_(std::move(started)) {}

void PageDocuments::load_started() {
  loading_ = true;
  ++load_;
}

void PageDocuments::load_finished() {
  if (!loading_) return;
  const unsigned load = load_;
  QPointer<QWebEnginePage> page(&page_);
  // Asked of the document the page shows now; the answer comes back on the GUI thread, and not
  // at all when the page is gone first.
  page_.runJavaScript(bridge_document_token_script(), BRIDGE_WORLD_ID,
                      [this, page, load](const QVariant& token) {
                        if (page) settle(token.toString(), load);
                      });
}

void PageDocuments::settle(const QString& token, unsigned load) {
  // Another load started meanwhile: its own end settles the question.
  if (!loading_ || load != load_) return;
  DocumentId shown = 0;
  if (auto found = documents_.find(token); !token.isEmpty() && found != documents_.end()) {
    shown = found->second;
  } else {
    shown = next_++;  // a document that has not called yet, or one without a relay
  }
  documents_.clear();
  if (!token.isEmpty()) documents_.emplace(token, shown);
  loading_ = false;
  if (shown != current_) {
    current_ = shown;
    if (started_) started_(shown);
  }
  std::vector<std::pair<QString, std::optional<DocumentId>>> waiting;
  waiting.swap(waiting_);
  for (const auto& [script, document] : waiting) run_now(script, document);
}

std::optional<DocumentId> PageDocuments::document_of(const QString& token) {
  if (auto found = documents_.find(token); found != documents_.end()) return found->second;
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
  if (document && *document != current_) return;
  page_.runJavaScript(script);
}

}  // namespace kivo
