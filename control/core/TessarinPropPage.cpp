/*
 * Builds the property page's widget: one label at the top, with a stretch below taking the spare
 * height.
 */
#include "core/TessarinPropPage.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* CTessarinPropPage::CreatePage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName("200");
  auto* layout = new QVBoxLayout(page);
  auto* text = new QLabel(QStringLiteral("Tessarin Control"), page);
  layout->addWidget(text);
  layout->addStretch();
  return page;
}
