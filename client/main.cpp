#include <QApplication>

#include "VantorApp.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return vantor::RunVantor(argc, argv);
}
