#include "framework/toolkit/ToolkitClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

#include "framework/toolkit/NilObjectException.h"

void ToolkitClipboard::RequireApplication() {
  // The null test comes first, so clipboard() is not called without an application.
  if (qGuiApp == nullptr || QGuiApplication::clipboard() == nullptr) {
    throw NilObjectException();
  }
}

std::optional<std::string> ToolkitClipboard::Content(const std::string& type) {
  RequireApplication();
  const QString format = QString::fromStdString(type);
  if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
      data != nullptr && !type.empty() && data->hasFormat(format)) {
    // A type offered with no bytes gives an empty string, not nullopt.
    return data->data(format).toStdString();
  }
  return std::nullopt;
}

std::string ToolkitClipboard::Text() {
  RequireApplication();
  return QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString();
}
