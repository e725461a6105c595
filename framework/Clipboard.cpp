#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "NilObjectException.h"

std::string Clipboard::Text() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (qGuiApp == nullptr || clipboard == nullptr) {
    throw NilObjectException();
  }
  return clipboard->text(QClipboard::Clipboard).toStdString();
}
