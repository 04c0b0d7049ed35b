/*
 * Sets up a live control in an offscreen host widget and supplies the helpers tests use to drive
 * and inspect it. The fixture connects an event sink that logs what the control fires, and scripts
 * the answers its boxes and choosers would wait for. Around it stand writers that produce small
 * PDFs, one of them through MuPDF, plus a counter of signature fields in a saved file and a shell
 * runner. The writers put files in a directory given by the caller, usually the fixture's own,
 * which its destructor deletes.
 */
#include "window_fixtures.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdio>
#include <span>
#include <stdexcept>

#include "com/events.h"
#include "fixtures.h"

namespace wfx {

using namespace vcom;

struct Events final : Object<Events, DispatchImpl<Events>> {
  Events() : Object(nullptr) {}
  static const DispatchTable& DispTable() {
    static const DispatchTable table(Guid("{5E5E5E5E-1111-2222-3333-444444444444}"), "Events",
                                     std::span<const DispRow>());
    return table;
  }
  // Takes every id without consulting the table, so the empty table needs no rows. An event
  // without arguments is logged with 0, which looks the same in the log as a first argument of 0.
  HRESULT Invoke(DISPID id, uint16_t, DispParams& params, Variant*, ExcepInfo*) override {
    int arg = 0;
    if (!params.args.empty()) arg = params.args[0].i4();
    log.emplace_back(static_cast<int>(id), arg);
    return S_OK;
  }
  std::vector<std::pair<int, int>> log;
};

namespace {
// The sink lives as long as the fixture's shared handle; the COM reference keeps it alive
// while the control holds it.
struct EventsHolder {
  ComPtr<Events> sink = MakeObject<Events>();
};
}  // namespace

Shown::Shown(int width, int height) {
  // Must come before the host, because Qt cannot construct a QWidget without an application
  // object.
  ctl::App();
  // Has to exist before the control's window is created, since creation may already raise a box.
  answers = std::make_unique<vqt::ScriptedAnswerer>();
  host = std::make_unique<QWidget>();
  host->resize(width, height);
  ctrl = MakeObject<CTessarinCtrl>(nullptr);
  ctrl->SetExtent(width, height);
  ctrl->CreateControlWindow(host.get());
  host->show();
  QCoreApplication::processEvents();
  // Without the signature pad installed, creation says so in a box; these tests are not about
  // the pad, so only what comes after creation counts.
  answers->boxes.clear();
  auto holder = std::make_shared<EventsHolder>();
  auto* source = static_cast<IEventSource*>(ctrl.get());
  uint32_t cookie = 0;
  source->Advise(holder->sink.get(), &cookie);
  // Aliasing constructor: the pointer is to the sink, but what it owns is the holder. The last
  // copy therefore destroys the holder and releases a COM reference; it never deletes the sink
  // directly.
  events = std::shared_ptr<Events>(holder, holder->sink.get());
}

Shown::~Shown() {
  // The control goes before the host its window was created in, and the answerer goes last, so a
  // box raised during teardown still has it. The error_code overload below keeps a failed removal
  // from throwing out of the destructor.
  ctrl = nullptr;
  host.reset();
  answers.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

int Shown::Open(const std::string& path) {
  // Queued before the call because the chooser is answered while pdf_open runs.
  answers->chooserAnswers.push_back(path);
  const int rc = ctrl->pdf_open();
  QCoreApplication::processEvents();
  return rc;
}

QImage Shown::Grab() const {
  QCoreApplication::processEvents();
  // RGB32 pixels read back with full alpha, so tests can compare them directly with qRgb values.
  return Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::vector<std::string> Shown::BoxTexts() const {
  std::vector<std::string> out;
  for (const auto& b : answers->boxes) out.push_back(b.text);
  return out;
}

std::vector<std::pair<int, int>> Shown::EventLog() const { return events->log; }

std::string WritePages(const std::string& dir, const std::string& name, int count, float w, float h) {
  std::vector<vfix::Page> pages(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    pages[static_cast<size_t>(i)].w = w;
    pages[static_cast<size_t>(i)].h = h;
    // Labels count from 1 while the index counts from 0. At the default height of 450 the text's y
    // is 370.
    pages[static_cast<size_t>(i)].texts.push_back({60, h - 80, 28, "Page " + std::to_string(i + 1)});
  }
  const std::string path = dir + "/" + name;
  vfix::write_pages(path, pages);
  return path;
}

std::string WriteSubmitForm(const std::string& dir, const std::string& name, const std::string& address,
                            bool emptyField) {
  const std::string plain = WritePages(dir, "plain-" + name, 1);
  const std::string path = dir + "/" + name;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  pdf_document* doc = nullptr;
  // MuPDF's try uses setjmp; without this, doc could hold a stale value in the always block after
  // an error.
  fz_var(doc);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, plain.c_str());
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
    pdf_obj* annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 2);
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
    pdf_obj* fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 2);

    // The dictionary is an indirect object serving as both field and widget, so the page's Annots
    // and the form's Fields refer to the same one. The arrays take their own references, which is
    // why this one is dropped after the pushes.
    pdf_obj* button = pdf_add_new_dict(ctx, doc, 8);
    pdf_dict_put(ctx, button, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, button, PDF_NAME(Subtype), PDF_NAME(Widget));
    pdf_dict_put(ctx, button, PDF_NAME(FT), PDF_NAME(Btn));
    pdf_dict_put_int(ctx, button, PDF_NAME(Ff), 65536);
    pdf_dict_put_text_string(ctx, button, PDF_NAME(T), "submit");
    pdf_dict_put_rect(ctx, button, PDF_NAME(Rect), fz_make_rect(100, 100, 250, 160));
    pdf_dict_put(ctx, button, PDF_NAME(P), page);
    pdf_obj* action = pdf_dict_put_dict(ctx, button, PDF_NAME(A), 2);
    pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(JavaScript));
    // The address is pasted in unescaped, so it must hold no quote or backslash: abc becomes
    // this.submitForm("abc");
    const std::string js = "this.submitForm(\"" + address + "\");";
    pdf_dict_put_string(ctx, action, PDF_NAME(JS), js.c_str(), js.size());
    pdf_array_push(ctx, annots, button);
    pdf_array_push(ctx, fields, button);
    pdf_drop_obj(ctx, button);

    if (emptyField) {
      // Unsigned because no V entry is written. Its box starts at x 350, 100 units right of the
      // button's edge at 250, at the same height.
      pdf_obj* sig = pdf_add_new_dict(ctx, doc, 8);
      pdf_dict_put(ctx, sig, PDF_NAME(Type), PDF_NAME(Annot));
      pdf_dict_put(ctx, sig, PDF_NAME(Subtype), PDF_NAME(Widget));
      pdf_dict_put(ctx, sig, PDF_NAME(FT), PDF_NAME(Sig));
      pdf_dict_put_text_string(ctx, sig, PDF_NAME(T), "empty1");
      pdf_dict_put_rect(ctx, sig, PDF_NAME(Rect), fz_make_rect(350, 100, 500, 160));
      pdf_dict_put_int(ctx, sig, PDF_NAME(F), 4);
      pdf_dict_put(ctx, sig, PDF_NAME(P), page);
      pdf_array_push(ctx, annots, sig);
      pdf_array_push(ctx, fields, sig);
      pdf_drop_obj(ctx, sig);
      pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), 3);
    }
    pdf_write_options opts = pdf_default_write_options;
    pdf_save_document(ctx, doc, path.c_str(), &opts);
  }
  fz_always(ctx) { pdf_drop_document(ctx, doc); }
  // The throw leaves the function before the drop at its end, so the context is released here
  // first.
  fz_catch(ctx) {
    fz_drop_context(ctx);
    throw std::runtime_error("cannot write the submit form");
  }
  fz_drop_context(ctx);
  return path;
}

// Gives one count per page, signed and unsigned fields alike: a file from WriteSubmitForm yields
// {1} with emptyField and {0} without.
std::vector<int> SignatureWidgetsPerPage(const std::string& path) {
  std::vector<int> out;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  pdf_document* doc = nullptr;
  fz_var(doc);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, path.c_str());
    for (int i = 0; i < pdf_count_pages(ctx, doc); ++i) {
      // A page without Annots gives null here, whose array length is 0, so the page still gets its
      // entry.
      pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots));
      int n = 0;
      for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
        pdf_obj* a = pdf_array_get(ctx, annots, k);
        // FT may stand on a parent field instead of the widget, so a plain lookup would miss such
        // signatures.
        pdf_obj* ft = pdf_dict_get_inheritable(ctx, a, PDF_NAME(FT));
        if (pdf_name_eq(ctx, ft, PDF_NAME(Sig))) ++n;
      }
      out.push_back(n);
    }
  }
  fz_always(ctx) { pdf_drop_document(ctx, doc); }
  // An error on a later page also discards the counts already made, so a partial result is never
  // returned.
  fz_catch(ctx) { out.clear(); }
  fz_drop_context(ctx);
  return out;
}

ctl::Bytes Read(const std::string& path) { return ctl::ReadFile(path); }

// The redirection binds to the last command of cmd only: with "a; b", the error output of a is not
// captured.
int Run(const std::string& cmd, std::string* out) {
  std::string text;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  // In this case out keeps its previous content.
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // Reached once the pipe is drained; closing it earlier could end a child that is still writing
  // and change its status.
  const int st = pclose(p);
  if (out) *out = text;
  // An exit status of 3 gives 3; a shell ended by a signal gives -1, the same answer as a failed
  // popen.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace wfx
