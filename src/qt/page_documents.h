#pragma once

// Which document a window's page shows, and the scripts that wait for it.
//
// A script evaluated while a page loads runs in whatever the engine has at that moment: the empty
// document before the first response, or the document that is being left. Both are lost to the
// page. So from the start of a navigation the scripts wait here, in order, and run once the
// document it leaves behind is ready: parsed, its own scripts run and so its hooks defined. Its
// relay says so at that moment (DOMContentLoaded), long before a slow image has come. When no
// document says so (one without a relay, a navigation that came to nothing, a download say, an
// error page), the end of the engine's load settles it, in the document then shown. The engine
// ends a load only once nothing at all is left to load, so a navigation that comes to nothing
// while an image of the page shown still loads holds the scripts until that image has come.
//
// Documents are told apart by the token that the bridge relay draws in each one. While a load is
// under way, calls may come from the document being left and from the new one; each token gets a
// number when first seen. The document that settles the load is the one the window shows; every
// other one is gone. A call bearing the token of a gone document, or a token first seen while no
// load is under way, comes from a document that is no longer shown.
//
// Only a document made by the latest navigation may settle it on its own word. Each navigation
// marks the documents made from its start on (a script of the bridge world, out of the pages'
// reach), and a relay's word carries its document's mark: the document being left, or one made by
// a navigation that a later one has overtaken, bears an older mark and is not heard.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/command_call.h"

class QWebEnginePage;

namespace kivo {

// What PageDocuments asks of the page; the window's page, or a stand-in in tests.
class DocumentPage {
 public:
  virtual ~DocumentPage() = default;
  // Runs a script in the main world of the document shown now.
  virtual void run(const QString& script) = 0;
  // Asks the document shown now for its relay's token (empty without a relay). The answer comes
  // later, or never when the page is gone first.
  virtual void ask_token(std::function<void(const QString&)> answer) = 0;
  // The documents made from now on bear `mark`.
  virtual void mark_documents(unsigned mark) = 0;
};

// The window's own page.
std::unique_ptr<DocumentPage> engine_document_page(QWebEnginePage& page);

class PageDocuments {
 public:
  // `started` is told each time the window turns out to show another document.
  PageDocuments(std::unique_ptr<DocumentPage> page, std::function<void(DocumentId)> started);

  // A load, or another navigation of the main frame, has started: scripts wait from now on, and
  // the documents made from now on bear a new mark.
  void load_started();
  // The engine has nothing left to load: the document it shows now settles what still waits.
  void load_finished();
  // A relay's word that its document, which bears `mark`, has been parsed and its own scripts
  // have run.
  void document_ready(const QString& token, unsigned mark);

  // The document a bridge call with this relay token came from; none when it is gone.
  std::optional<DocumentId> document_of(const QString& token);

  // Runs a script in the page now, or once the load under way has been settled. With a document,
  // only there.
  void run(const QString& script, std::optional<DocumentId> document);

 private:
  void settle(const QString& token);
  void run_now(const QString& script, std::optional<DocumentId> document);

  std::unique_ptr<DocumentPage> page_;
  std::function<void(DocumentId)> started_;
  bool loading_ = false;
  unsigned load_ = 0;  // counts the loads and navigations started: the latest one's mark
  DocumentId current_ = 0;
  DocumentId next_ = 1;
  std::map<QString, DocumentId> documents_;  // the documents that may still be shown, by token
  std::vector<std::pair<QString, std::optional<DocumentId>>> waiting_;
};

// Published on the page's web channel in the bridge world, where only the relay reaches it.
class DocumentReports : public QObject {
  Q_OBJECT

 public:
  DocumentReports(PageDocuments& documents, QObject* parent);

  Q_INVOKABLE void ready(const QString& token, double mark);

 private:
  PageDocuments& documents_;
};

}  // namespace kivo
