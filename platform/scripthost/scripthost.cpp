// scripthost [--origin URL] [--test] FILE.js [--show]: runs a page's script with ActiveX objects,
// as a browser page would. The page's address (its origin) is the file's file:// URL unless
// --origin names the site the page came from; objects that can reach files or the network let
// only a local page or a site on the user's server list script them. The host's helpers that act
// as the user (screenshot, click, answerPin, answerChoice, answerBox, answerDialogs) serve a local page, or any page in a
// test run (--test).
// Exit status: the script's (host.exit), 1 on an uncaught error, 2 on bad usage.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QJSEngine>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptBridge.h"
#include "vemo_version.h"
#include "qthost/qthost.h"

namespace {
const char kUsageLine[] = "usage: scripthost [--origin URL] [--test] FILE.js [--show]\n";
}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) then fails with EFBIG, which the writer
  // reports like any failed write, instead of ending the program with no word at all.
  std::signal(SIGXFSZ, SIG_IGN);
  int help_exit = 0;
  const std::string help = std::string(kUsageLine) +
                           "Runs a page's script with the project's ActiveX objects, as a browser page would.\n"
                           "  --origin URL  the site the page came from (default: the file's file:// URL)\n"
                           "  --test        a test run: the helpers that act as the user (screenshot, click,\n"
                           "                answerPin, answerChoice, answerBox, answerDialogs) serve any page,\n"
                           "                not only a local one\n"
                           "  --show        shows the page's window while the script runs\n"
                           "  --help, --version\n"
                           "Exit status: the script's own (host.exit), 0 when it ends without one,\n"
                           "1 on an uncaught script error, 2 on bad usage (an unknown option among them)\n"
                           "or an unreadable FILE.js.\n";
  if (vemo::HelpOrVersion(argc, argv, "scripthost", help.c_str(), &help_exit))
    return help_exit;
  const char* file = nullptr;
  const char* origin = nullptr;
  bool show = false;
  bool test = false;
  bool usage = false;
  std::vector<const char*> extra;
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--show") == 0)
      show = true;
    else if (std::strcmp(argv[i], "--test") == 0)
      test = true;
    else if (std::strcmp(argv[i], "--origin") == 0) {
      if (i + 1 < argc) {
        origin = argv[++i];
      } else {
        std::fprintf(stderr, "scripthost: option --origin needs its value: URL is missing\n");
        usage = true;
      }
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      // An option we do not know is never read as a page ("./-x.js" names one).
      std::fprintf(stderr, "scripthost: unknown option %s\n", argv[i]);
      usage = true;
    } else if (!file) {
      file = argv[i];
    } else {
      extra.push_back(argv[i]);
    }
  }
  if (!file && !usage) std::fprintf(stderr, "scripthost: no page was named: FILE.js is missing\n");
  if (!file || usage) {
    std::fputs(kUsageLine, stderr);
    return 2;
  }
  for (const char* arg : extra)
    std::fprintf(stderr, "scripthost: extra argument %s is ignored: one page runs at a time (%s)\n", arg, file);
  QApplication app(argc, argv);
  vqt::PrepareQtHost();
  // Numbers in texts the system exchanges are read and written without the locale; the
  // environment's numeric locale stays for what a user sees.
  std::setlocale(LC_NUMERIC, "");

  QFile source(QString::fromLocal8Bit(file));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "scripthost: cannot read %s\n", file);
    return 2;
  }
  const QString text = QString::fromUtf8(source.readAll());

  int status = 0;
  {
    QWidget page;
    page.setObjectName("ScriptPage");
    page.setWindowTitle(QString("scripthost - %1").arg(QString::fromLocal8Bit(file)));
    page.resize(800, 600);
    page.setAutoFillBackground(true);
    if (show) page.show();

    std::unique_ptr<vqt::ScriptedAnswerer> answerer;
    if (show) {
      vqt::InstallQtHooks();
    } else {
      answerer = std::make_unique<vqt::ScriptedAnswerer>();
    }

    QJSEngine engine;
    engine.installExtensions(QJSEngine::ConsoleExtension);
    const std::string pageUrl =
        origin ? std::string(origin)
               : QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(file)).absoluteFilePath())
                     .toString(QUrl::FullyEncoded)
                     .toStdString();
    const bool actsAsUser = test || PageIsLocal(pageUrl);
    ScriptBridge bridge(&engine, &page, pageUrl, actsAsUser);
    ScriptHostObject host(&engine, &page, actsAsUser);
    host.SetAnswerer(answerer.get());
    if (!show) host.AnswerDialogs(true);  // unattended: the host answers, not the page
    engine.globalObject().setProperty("__vemo", engine.newQObject(&bridge));
    engine.globalObject().setProperty("host", engine.newQObject(&host));
    QFile preludeFile(":/scripthost/prelude.js");
    preludeFile.open(QIODevice::ReadOnly);
    QJSValue prelude = engine.evaluate(QString::fromUtf8(preludeFile.readAll()), "prelude.js");
    if (prelude.isError()) {
      std::fprintf(stderr, "scripthost: prelude: %s\n", prelude.toString().toUtf8().constData());
      return 2;
    }
    QStringList trace;
    QJSValue result = engine.evaluate(text, QString::fromLocal8Bit(file), 1, &trace);
    if (host.Exited()) {
      status = host.ExitCode();
    } else if (result.isError()) {
      std::fprintf(stderr, "%s:%d: %s\n", file, result.property("lineNumber").toInt(),
                   result.toString().toUtf8().constData());
      status = 1;
    }
    bridge.ReleaseAll();
    if (show) vqt::RemoveQtHooks();
  }
  return status;
}
