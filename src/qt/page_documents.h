#pragma once

// Which document a window's page shows, and the scripts that wait for it.
//
// A script evaluated while a page loads runs in whatever the engine has at that moment: the empty
// document before the first response, or the document that is being left. Both are lost to the
// page. So while a load is under way the scripts wait here, in order, and run once it has
// finished, in the document it left behind (the new one, or the old one when the navigation came
// to nothing, a download say).
//
// Documents are told apart by the token that the bridge relay draws in each one. While a load is
// under way, calls may come from the document being left and from the new one; each token gets a
// number when first seen. When the load has finished, the relay of the document then shown is
// asked for its token: that settles which document the window shows, and every other one is
// gone. A call bearing the token of a gone document, or a token first seen while no load is under
// way, comes from a document that is no longer shown.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "shell/command_call.h"

class QWebEnginePage;

namespace kivo {

class PageDocuments {
 public:
  // `started` is told each time the window turns out to show another document.
  PageDocuments(QWebEnginePage& page, std::function<void(DocumentId)> started);

  void load_started();
  void load_finished();

  // The document a bridge call with this relay token came from; none when it is gone.
  std::optional<DocumentId> document_of(const QString& token);

  // Runs a script in the page now, or once the load under way has finished. With a document, only
  // there.
  void run(const QString& script, std::optional<DocumentId> document);

 private:
  void settle(const QString& token, unsigned load);
  void run_now(const QString& script, std::optional<DocumentId> document);

  QWebEnginePage& page_;
  std::function<void(DocumentId)> started_;
  bool loading_ = false;
  unsigned load_ = 0;  // counts the loads started, to tell a late answer from a current one
  DocumentId current_ = 0;
  DocumentId next_ = 1;
  std::map<QString, DocumentId> documents_;  // the documents that may still be shown, by token
  std::vector<std::pair<QString, std::optional<DocumentId>>> waiting_;
};

}  // namespace kivo
