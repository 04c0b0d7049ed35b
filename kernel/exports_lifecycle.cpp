// Lifecycle exports: kernel start and stop, app records, opening and closing documents,
// the rewrite of unsigned files and the signature count.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orbisk/orbisk.h"
#include "Util/output_mode.h"
#include "Util/vemo_log.h"
#include "Util/vemo_util.h"
#include "file_io.h"
#include "kernel_codes.h"
#include "open_xref.h"
#include "pdfapp.h"
#include "seal_common.h"
#include "page_index.h"
#include "seal_rewrite.h"
#include "sign_write.h"
#include "verify_doc.h"
#include "vemo_widgets.h"
#include "view_exports.h"
#include "view_trace.h"
#include "view_util.h"
#include "win32/win32.h"

namespace {

const char* const kErrorCaption = "错误";

pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// References from the trailer on that lead to objects a repair could not find again (a file
// cut short loses its last objects: pages, the page tree, their contents). 0 for a file that
// was not repaired or whose repair found every object (only its cross-reference was wrong).
int lost_in_repair(fz_context* ctx, pdf_document* doc) {
  if (!pdf_was_repaired(ctx, doc)) return 0;
  const int len = pdf_xref_len(ctx, doc);
  std::vector<char> seen(static_cast<size_t>(len > 0 ? len : 0), 0);
  std::vector<pdf_obj*> todo{pdf_trailer(ctx, doc)};
  int lost = 0;
  while (!todo.empty()) {
    pdf_obj* obj = todo.back();
    todo.pop_back();
    if (pdf_is_indirect(ctx, obj)) {
      const int num = pdf_to_num(ctx, obj);
      if (num <= 0 || num >= len) {
        ++lost;
        continue;
      }
      if (seen[static_cast<size_t>(num)]) continue;
      seen[static_cast<size_t>(num)] = 1;
      const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
      if (entry->type != 'n' && entry->type != 'o') {
        ++lost;
        continue;
      }
      obj = pdf_resolve_indirect(ctx, obj);
      if (!obj) {
        ++lost;
        continue;
      }
    }
    if (pdf_is_dict(ctx, obj)) {
      for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i) todo.push_back(pdf_dict_get_val(ctx, obj, i));
    } else if (pdf_is_array(ctx, obj)) {
      for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i) todo.push_back(pdf_array_get(ctx, obj, i));
    }
  }
  return lost;
}

// Refuses a document whose repair lost objects: sealing it would sign what is left of it as
// if it were the whole document.
int refuse_lost_objects(fz_context* ctx, pdf_document* doc, const std::string& path) {
  int lost = 0;
  fz_var(lost);
  fz_try(ctx) { lost = lost_in_repair(ctx, doc); }
  fz_catch(ctx) { lost = 1; }
  if (lost == 0) return 0;
  VLOG_ERROR("%s is damaged: its repair lost %d referenced object(s); not sealed", path.c_str(), lost);
  return VEMO_ERR_OPEN;
}

// Drops doc, which may be null; errors are let go.
void drop_pdf(fz_context* ctx, pdf_document* doc) {
  fz_try(ctx) { pdf_drop_document(ctx, doc); }
  fz_catch(ctx) {}
}

// The document at path opened by the kernel's open, or null.
pdf_document* open_or_null(fz_context* ctx, const std::string& path) {
  pdf_document* doc = nullptr;
  fz_var(doc);
  fz_try(ctx) { doc = vemo::open::open_pdf_file(ctx, path.c_str()); }
  fz_catch(ctx) { doc = nullptr; }
  return doc;
}

// Copies the regular file source into the existing private file copy (mode 0600).
// 0, or the code of what failed: the input cannot be read as a file (VEMO_ERR_OPEN, as when
// the document itself is opened), or the working copy cannot be written (VEMO_ERR_ARGUMENT).
int copy_into(const std::string& source, const std::string& copy) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return VEMO_ERR_OPEN;
  if (vemo_io::Fd readable(open(source.c_str(), O_RDONLY | O_CLOEXEC)); readable.fd < 0) return VEMO_ERR_OPEN;
  vemo_io::Fd fd(open(copy.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  return fd.fd >= 0 && vemo_io::copy_file_into(source.c_str(), fd.fd) ? 0 : VEMO_ERR_ARGUMENT;
}

// Removes the file road's working copy of the record (the document must be closed first, or
// be about to be replaced).
void drop_file_copy(pdfapp_t* app) {
  if (!app->file_copy.empty()) unlink(app->file_copy.c_str());
  app->file_copy.clear();
  app->file_input.clear();
}

// Writes the document doc, opened from path, to tmp without its unused objects, unless it holds
// a signature value (then *signed_file, 0 and nothing written) or its repair lost objects it
// refers to (refused). The streamed rewrite copies streams in pieces and tells a signed
// document apart on its way; what it leaves to MuPDF's writer (which holds each stream whole)
// is checked for signatures and saved by that writer from the file opened anew, with the same
// layout.
int save_rewritten(fz_context* ctx, pdf_document*& doc, const std::string& path, const std::string& tmp,
                   bool lost_objects, bool* signed_file) {
  *signed_file = false;
  if (lost_objects) {
    *signed_file = vemo_doc_has_signature_value(ctx, doc) != 0;
    return *signed_file ? 0 : refuse_lost_objects(ctx, doc, path);
  }
  vemo_rewrite_road road = vemo_rewrite_road::general_save;
  fz_output* out = nullptr;
  try {
    vemo_seal::fz_guard(ctx, [&] { out = vemo_new_file_output(ctx, tmp.c_str()); });
    road = vemo_rewrite_streamed(ctx, doc, out);
    vemo_seal::fz_guard(ctx, [&] { fz_close_output(ctx, out); });
  } catch (const vemo_seal::FzError& e) {
    VLOG_ERROR("streamed rewrite of %s failed: %s", path.c_str(), e.what());
    fz_drop_output(ctx, out);
    return VEMO_ERR_REWRITE;
  }
  fz_drop_output(ctx, out);
  if (road == vemo_rewrite_road::streamed) return 0;
  if (road == vemo_rewrite_road::holds_signature) {
    *signed_file = true;
    return 0;
  }
  if (road == vemo_rewrite_road::damaged) {
    VLOG_ERROR("%s is damaged: a page of its page tree cannot be read; not sealed", path.c_str());
    return VEMO_ERR_OPEN;
  }
  int result = 0;
  fz_var(result);
  fz_try(ctx) {
    // The walk may have changed the document in memory: the writer starts from the file.
    pdf_drop_document(ctx, doc);
    doc = nullptr;
    doc = vemo::open::open_pdf_file(ctx, path.c_str());
    *signed_file = vemo_doc_has_signature_value(ctx, doc) != 0;
    if (*signed_file) break;
    pdf_write_options opts = vemo_full_rewrite_options();
    pdf_save_document(ctx, doc, tmp.c_str(), &opts);
  }
  fz_catch(ctx) { result = VEMO_ERR_REWRITE; }
  return result;
}

// Rewrites doc, the unsigned document just opened by ctx from path and unchanged since, into
// target (which may be path itself), written beside target and renamed over it with target's
// permissions. A document holding a signature value is not rewritten: 0 and written false.
// doc may be replaced by the same document opened anew; it stays the caller's to drop.
int rewrite_open_doc(fz_context* ctx, pdf_document*& doc, const std::string& path, const std::string& target,
                     bool* written) {
  if (written) *written = false;
  // Through a link the file it leads to is replaced and the link stays; a device, a FIFO, a
  // folder or a loop of links is never replaced.
  const vemo_output_place place = vemo_output_place_of(target);
  if (place.error != 0) {
    VLOG_ERROR("%s", vemo_output_refusal(target, place.error).c_str());
    return VEMO_ERR_REWRITE;
  }
  const std::string& file = place.file;
  // Named with this process's id, so that a later start removes it if this run dies.
  const std::string tmp = vw::CreateUniqueFile(folder_of(file), "vmo", ".tmp");
  if (tmp.empty()) {
    VLOG_ERROR("pdf_clean_file failed");
    return VEMO_ERR_REWRITE;
  }
  VLOG_TRACE("[PDF_Client_RewritePDF]: sFileIn is %s", path.c_str());
  VLOG_TRACE("[PDF_Client_RewritePDF]: strFileOut is %s", tmp.c_str());
  int result = 0;
  bool signed_file = false;
  bool lost_objects = false;
  fz_var(result);
  fz_var(lost_objects);
  fz_try(ctx) {
    if (pdf_needs_password(ctx, doc)) fz_throw(ctx, FZ_ERROR_GENERIC, "document needs a password");
  }
  fz_catch(ctx) { result = VEMO_ERR_REWRITE; }
  // Asked before the rewrite reads anything, which sets what the repair lost to null; what
  // cannot be read counts as lost.
  if (result == 0) {
    fz_try(ctx) { lost_objects = lost_in_repair(ctx, doc) != 0; }
    fz_catch(ctx) { lost_objects = true; }
  }
  // A rewrite would break every signature already in the file: a file holding any signature
  // value is left as it is.
  if (result == 0) result = save_rewritten(ctx, doc, path, tmp, lost_objects, &signed_file);
  if (result != 0 || signed_file) {
    if (signed_file) VLOG_TRACE("[PDF_Client_RewritePDF]: %s holds signatures, not rewritten", path.c_str());
    else if (result == VEMO_ERR_REWRITE) VLOG_ERROR("pdf_clean_file failed");
    unlink(tmp.c_str());
    return result;
  }
  // The rewritten file takes the target's place and keeps its permissions.
  // What stands there may have been swapped for a node since it was looked at.
  if (!vemo_output_still_replaceable(file)) {
    VLOG_ERROR("%s", vemo_output_refusal(file, errno).c_str());
    unlink(tmp.c_str());
    return VEMO_ERR_REWRITE;
  }
  if (chmod(tmp.c_str(), vemo_io::output_mode(file.c_str())) != 0 || std::rename(tmp.c_str(), file.c_str()) != 0) {
    VLOG_ERROR("CopyFile failed");
    result = VEMO_ERR_IN_USE;
    unlink(tmp.c_str());
  } else if (written) {
    *written = true;
  }
  VLOG_TRACE("[PDF_Client_RewritePDF]: %s", "ok");
  return result;
}

// Rewrites the unsigned document at path into target, as rewrite_open_doc does, from a
// context and a parse of its own.
int rewrite_into(const std::string& path, const std::string& target, bool* written) {
  if (written) *written = false;
  // A node at the target is refused before anything is read: opening a FIFO to read it
  // would wait for a writer.
  if (const vemo_output_place place = vemo_output_place_of(target); place.error != 0) {
    VLOG_ERROR("%s", vemo_output_refusal(target, place.error).c_str());
    return VEMO_ERR_REWRITE;
  }
  fz_context* ctx = vview::new_context(0);
  if (!ctx) {
    VLOG_ERROR("fz_new_context failed");
    return VEMO_ERR_CONTEXT;
  }
  // Read in large blocks: the streamed rewrite reads the whole file through.
  pdf_document* doc = open_or_null(ctx, path);
  int result = VEMO_ERR_REWRITE;
  if (doc) result = rewrite_open_doc(ctx, doc, path, target, written);
  else VLOG_ERROR("pdf_clean_file failed");
  drop_pdf(ctx, doc);
  fz_drop_context(ctx);
  return result;
}

int rewrite_utf8(const std::string& path) { return rewrite_into(path, path, nullptr); }

// What opening the document at path for the view answers before any page is walked: 0, or the
// code of a document that cannot be opened, needs a password, is no PDF or whose first page
// is too large to draw. The opening exports ask this instead of counting seals: a signed
// file is told apart by the rewrite itself (a file holding any signature value, which every
// counted seal has, is never rewritten), so the page tree is not walked here.
int open_check_utf8(const std::string& path) {
  fz_context* ctx = vview::new_context();
  if (!ctx) return VEMO_ERR_CONTEXT;
  auto* app = new pdfapp_t;
  pdfapp_init(ctx, app);
  int result = pdfapp_open_file(app, path.c_str(), 0, 0, false);
  if (result != 0) VLOG_ERROR("pdfapp_open_progressive error :%d", result);
  else if (!pdfapp_pdf(app)) result = VEMO_ERR_NOT_PDF;
  pdfapp_close(app);
  delete app;
  fz_drop_context(ctx);
  return result;
}

int seal_count_utf8(const std::string& path) {
  fz_context* ctx = vview::new_context();
  if (!ctx) return VEMO_ERR_CONTEXT;
  auto* app = new pdfapp_t;
  pdfapp_init(ctx, app);
  // Counting reads the document's objects only: no page is drawn for it.
  int result = pdfapp_open_file(app, path.c_str(), 0, 0, false);
  if (result != 0) {
    VLOG_ERROR("pdfapp_open_progressive error :%d", result);
  } else {
    result = PDF_Client_Seal_GetCount(app);
    VLOG_TRACE("[WIN_Get_SealCount]: %s", "ok");
  }
  pdfapp_close(app);
  delete app;
  fz_drop_context(ctx);
  return result;
}

}  // namespace

ORBISK_API int PDF_Client_InitFile(void** out) {
  try {
    VTRACE_FRAME("PDF_Client_InitFile");
    if (!out) {
      VLOG_ERROR("input param is empty");
      return VEMO_ERR_ARGUMENT;
    }
    const int dpi = get_system_dpi();
    if (dpi == 0) return VEMO_ERR_DPI;
    fz_context* ctx = vview::new_context();
    if (!ctx) return VEMO_ERR_CONTEXT;
    auto* app = new pdfapp_t;
    pdfapp_init(ctx, app);
    app->resolution = dpi;
    *out = app;
    VLOG_TRACE("[PDF_Client_InitFile]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_CONTEXT;
  }
}

ORBISK_API int PDF_Client_CloseFile(void* p) {
  try {
    VTRACE_FRAME("PDF_Client_CloseFile");
    pdfapp_t* app = as_app(p);
    if (!app) return 0;
    // Nothing is saved here: work that must reach the file is written by the save exports.
    fz_context* ctx = app->ctx;
    pdfapp_close(app);
    drop_file_copy(app);
    vemo_unlock_file_road(app);
    delete app;
    fz_drop_context(ctx);
    VLOG_TRACE("[PDF_Client_CloseFile]: %s", "ok");
  } catch (...) {
  }
  return 0;
}

ORBISK_API int WIN_Open(void** out) {
  try {
    VTRACE_FRAME("WIN_Open");
    int code = PDF_Client_Init();
    if (code != 0) {
      VLOG_ERROR("PDF_Client_Init error, error = %d", code);
      return code;
    }
    code = PDF_Client_InitFile(out);
    if (code != 0) {
      VLOG_ERROR("PDF_Client_InitFile error, error = %d", code);
      return code;
    }
    VLOG_TRACE("[WIN_open]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_CONTEXT;
  }
}

ORBISK_API void WIN_Close(void* p) {
  try {
    VTRACE_FRAME("WIN_Close");
    if (!p) {
      VLOG_ERROR("input app is null");
      return;
    }
    PDF_Client_CloseFile(p);
    PDF_Client_UnInit();
    VLOG_TRACE("[WIN_close]: %s", "ok");
  } catch (...) {
  }
}

ORBISK_API int WIN_CloseFile(void* p) {
  try {
    VTRACE_FRAME("WIN_CloseFile");
    pdfapp_t* app = as_app(p);
    if (!app) {
      VLOG_ERROR("input app is null");
      return 0;
    }
    if (app->doc) {
      pdfapp_close(app);
      app->page_heights.clear();
      app->page_heights.shrink_to_fit();
      VLOG_TRACE("[WIN_CloseFile]: %s", "ok");
    }
  } catch (...) {
  }
  return 0;
}

ORBISK_API int WIN_IsClose(void* p) {
  pdfapp_t* app = as_app(p);
  return (!app || !app->doc) ? 1 : 0;
}

ORBISK_API int PDF_Client_RewritePDF(const char16_t* path) {
  try {
    VTRACE_FRAME("PDF_Client_RewritePDF");
    std::string utf8;
    if (!vview::path_to_utf8(path, utf8)) return VEMO_ERR_PATH;
    return rewrite_utf8(utf8);
  } catch (...) {
    return VEMO_ERR_REWRITE;
  }
}

ORBISK_API int WIN_GetSealCount(const char16_t* path) {
  try {
    VTRACE_FRAME("WIN_GetSealCount");
    std::string utf8;
    if (!vview::path_to_utf8(path, utf8)) return VEMO_ERR_PATH;
    VLOG_TRACE("[WIN_Get_SealCount]: %s", utf8.c_str());
    return seal_count_utf8(utf8);
  } catch (...) {
    return VEMO_ERR_OPEN;
  }
}

ORBISK_API int PDF_Client_Seal_GetCount(void* p) {
  try {
    VTRACE_FRAME("PDF_Client_Seal_GetCount");
    pdfapp_t* app = as_app(p);
    if (!app) {
      VLOG_ERROR("input app is null");
      return VEMO_ERR_ARGUMENT;
    }
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    fz_context* ctx = app->ctx;
    // The index the open document's page count came from: the page tree is not walked again.
    const vemo::PageIndex& pages = pdfapp_pages(app);
    const bool fill = app->page_heights.empty();
    if (fill) app->page_heights.reserve(static_cast<size_t>(pages.count()));
    // Every signed signature widget on the pages (one shown on several pages counts on each),
    // then every signature that only the form's fields lead to (no widget of it on a page).
    int count = 0;
    for (int i = 0; i < pages.count(); ++i) {
      if (fill) app->page_heights.push_back(pages.media_height(i));
      if (!pages.has_annots(i)) continue;
      for (const vemo_widget& w : vemo_page_obj_widgets(ctx, doc, pages.page(i))) {
        if ((w.kind == PDF_WIDGET_TYPE_SIGNATURE_KIND || w.kind == PDF_WIDGET_TYPE_SEAL ||
             w.kind == PDF_WIDGET_TYPE_PARALLEL_SIG) &&
            w.empty_sig == 0)
          ++count;
      }
    }
    for (const vemo::verify::SigField& f : vemo::verify::list_signature_fields(ctx, doc, pages))
      if (!f.empty && f.from_form) ++count;
    VLOG_TRACE("[PDF_Client_Seal_GetCount]: %s", "ok");
    return count;
  } catch (...) {
    return VEMO_ERR_NOT_PDF;
  }
}

ORBISK_API int WIN_OpenFile(void* p, const char16_t* path) {
  try {
    VTRACE_FRAME("WIN_OpenFile");
    pdfapp_t* app = as_app(p);
    if (!app || !path || !*path) {
      VLOG_ERROR("input app is null");
      return VEMO_ERR_ARGUMENT;
    }
    std::string utf8;
    if (!vview::path_to_utf8(path, utf8)) return VEMO_ERR_PATH;
    if (!vview::file_exists(utf8)) {
      vw::MessageBox("指定文件不存在！", kErrorCaption, vw::MB_OK | vw::MB_ICONERROR);
      VLOG_ERROR("file not exist");
      return VEMO_ERR_NO_FILE;
    }
    const int n = open_check_utf8(utf8);
    if (n < 0) {
      const char* text = "文件预处理错误！";
      if (n == VEMO_ERR_PAGE_SIZE) text = "页面尺寸超出范围！";
      else if (n == VEMO_ERR_PASSWORD) text = "打开文件需要密码！";
      else if (n == VEMO_ERR_OPEN) text = "文档打开错误！";
      vw::MessageBox(text, kErrorCaption, vw::MB_OK | vw::MB_ICONERROR);
      return n;
    }
    {
      // The viewer control hands in its own working copy: an unsigned one is cleaned in place
      // (the rewrite leaves a signed one as it is).
      if (rewrite_utf8(utf8) == VEMO_ERR_IN_USE) {
        vw::MessageBox("文档被占用，另一个程序正在使用此文件！", kErrorCaption, vw::MB_OK | vw::MB_ICONERROR);
        VLOG_ERROR("file is locked");
        return VEMO_ERR_IN_USE;
      }
    }
    const int code = pdfapp_open_progressive(app, utf8.c_str(), 0, 0);
    if (code != 0) {
      VLOG_ERROR("pdfapp_open_progressive error :%d", code);
      return code;
    }
    VLOG_TRACE("[WIN_OpenFile]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_OPEN;
  }
}

ORBISK_API int PDF_Client_OpenFile(void* p, const char16_t* input, const char16_t* output) {
  try {
    VTRACE_FRAME("PDF_Client_OpenFile");
    pdfapp_t* app = as_app(p);
    std::string in, out;
    if (!app || !input || !*input || !output || !*output) {
      VLOG_ERROR("app not created or filename is empty, app = %p, in file = %s, out name = %s", p,
                 input ? vemo_ws2s(input).c_str() : "", output ? vemo_ws2s(output).c_str() : "");
      return VEMO_ERR_ARGUMENT;
    }
    if (!vview::path_to_utf8(input, in)) return VEMO_ERR_PATH;
    if (!vview::file_exists(in)) {
      VLOG_ERROR("file not exist, file name = %s", in.c_str());
      return VEMO_ERR_NO_FILE;
    }
    if (!vview::path_to_utf8(output, out)) {
      VLOG_ERROR("WideCharToMultiByte failed, file name = %s", vemo_ws2s(output).c_str());
      return VEMO_ERR_PATH;
    }
    // The input and the output are this record's until it is closed: a second writer of the
    // same file waits, then answers -2022 (an opening that fails lets go at once).
    const int locked = vemo_lock_file_road(app, in, out);
    if (locked != 0) return locked;
    struct Unlock {
      const void* owner;
      bool keep = false;
      ~Unlock() {
        if (!keep) vemo_unlock_file_road(owner);
      }
    } unlock{app};
    drop_file_copy(app);
    // The output path is not touched before PDF_Client_OutFile writes the sealed result over it
    // whole: the document is opened from a private working copy of the input. Two spellings
    // of one file make no copy (and then no rewrite either): the document is read from the
    // input itself, which the output replaces only when done.
    const bool same = vview::same_file(in, out) || in == out;
    std::string opened = in;
    if (!same) {
      const std::string folder = vw::PrivateTempDir("vmouserpath");
      const std::string copy = folder.empty() ? std::string() : vw::CreateUniqueFile(folder, "vmo", ".tmp");
      const int copied = copy.empty() ? VEMO_ERR_ARGUMENT : copy_into(in, copy);
      if (copied != 0) {
        if (!copy.empty()) unlink(copy.c_str());
        VLOG_ERROR("[PDF_Client_OpenFile]:vemo_copyfile  %s,error:%d", "failed", copied);
        return copied;
      }
      app->file_copy = copy;
      app->file_input = in;
      opened = copy;
    }
    // The input is read once, into the copy, and the copy is parsed once: the checks of the
    // open and the rewrite read that one parse. Only a rewritten copy, a new file, is parsed
    // again.
    int code = pdfapp_open_file(app, opened.c_str(), 0, 0, false);
    if (code == 0 && !pdfapp_pdf(app)) code = VEMO_ERR_NOT_PDF;
    if (code < 0 && code != VEMO_ERR_PASSWORD) {
      VLOG_ERROR("pdfapp_open_progressive error :%d", code);
      pdfapp_close(app);
      drop_file_copy(app);
      return code;
    }
    bool parsed = true;  // app->doc is the copy as the open parsed it
    if (!same && code == 0 && !vemo_form_holds_signature(app->ctx, pdfapp_pdf(app))) {
      // An unsigned copy is rewritten in place, from the document already parsed (the
      // rewrite changes it in memory: the copy is opened again either way).
      fz_context* ctx = app->ctx;
      pdf_document* doc = pdfapp_pdf(app);
      fz_keep_document(ctx, &doc->super);
      pdfapp_close(app);
      bool written = false;
      const int rewritten = rewrite_open_doc(ctx, doc, opened, opened, &written);
      drop_pdf(ctx, doc);
      if (rewritten == VEMO_ERR_IN_USE) {
        VLOG_ERROR("file is occupied, file name = %s", out.c_str());
        drop_file_copy(app);
        return VEMO_ERR_IN_USE;
      }
      if (rewritten == VEMO_ERR_OPEN) {
        drop_file_copy(app);
        return VEMO_ERR_OPEN;
      }
      parsed = false;
    }
    code = parsed ? (code == 0 ? pdfapp_show_opened(app) : code) : pdfapp_open_progressive(app, opened.c_str(), 0, 0);
    if (code != 0) {
      VLOG_ERROR("pdfapp_open_progressive error :%d", code);
      return code;
    }
    // A signed file is not rewritten: a repair that lost objects shows here.
    if (pdf_document* doc = pdfapp_pdf(app)) {
      const int refused = refuse_lost_objects(app->ctx, doc, in);
      if (refused != 0) {
        pdfapp_close(app);
        drop_file_copy(app);
        return refused;
      }
    }
    unlock.keep = true;
    VLOG_TRACE("[PDF_Client_OpenFile]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_OPEN;
  }
}

ORBISK_API int WIN_OpenStream(void* p, const char* data, int length) {
  try {
    VTRACE_FRAME("WIN_OpenStream");
    pdfapp_t* app = as_app(p);
    if (!app) {
      VLOG_ERROR("app not created");
      return VEMO_ERR_ARGUMENT;
    }
    if (!data || length <= 0) {
      VLOG_ERROR("input param is empty");
      return VEMO_ERR_ARGUMENT;
    }
    const int code = pdfapp_open_stream(app, reinterpret_cast<const unsigned char*>(data), length, 0);
    if (code != 0) {
      VLOG_ERROR("pdfapp_open_stream error :%d", code);
      return code;
    }
    VLOG_TRACE("[WIN_OpenStream]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_OPEN;
  }
}
