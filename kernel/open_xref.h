// How the kernel opens a document: its cross-reference sections are read once before MuPDF
// reads them, so that a cross-reference stream promising more entries than the file can hold
// never reaches MuPDF's table reader. MuPDF 1.21 reads every row of such a stream byte by byte
// (a row width of 2^31 is 2^31 reads, tens of seconds) and makes its table as large as the
// highest object number a subsection names (an /Index starting near 8 million is a table of
// 335 MB). Such a document is opened as a damaged one instead: its objects are found by
// MuPDF's repair, as for a classic table that does not read.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vemo::open {

// What the look at the cross-reference sections found.
struct XrefCheck {
  bool hostile = false;       // a section promises more than the file can hold
  std::string why;            // what it promises, for the log
  std::vector<int64_t> hide;  // where the startxref keywords that MuPDF would follow begin
};

// Reads the sections the file's last startxref leads to (following Prev and XRefStm) and
// judges every cross-reference stream among them: its rows (/Index counts, or /Size, times the
// row width of /W) must fit in what its bytes can decode to, and no subsection may name, nor
// /Size count, more objects than all sections of the file can describe. A file whose sections
// cannot be read is not judged (MuPDF repairs it anyway). Never throws; leaves the stream's
// position anywhere.
XrefCheck check_xref(fz_context* ctx, fz_stream* file);

// The bytes of file with the startxref keywords at `hide` spoiled, so that MuPDF finds no
// cross-reference and rebuilds the document's table from its objects. Keeps its own reference
// to file.
fz_stream* open_repair_view(fz_context* ctx, fz_stream* file, const std::vector<int64_t>& hide);

// pdf_open_document_with_stream, and fz_open_document_with_stream with the handler that
// `magic` names, after check_xref: a hostile file is opened through open_repair_view. Throws
// what MuPDF throws.
pdf_document* open_pdf(fz_context* ctx, fz_stream* file);
fz_document* open_document(fz_context* ctx, const char* magic, fz_stream* file);
// The file at path, read in large blocks.
pdf_document* open_pdf_file(fz_context* ctx, const char* path);

// How many documents the kernel has parsed since the process started: every open above adds
// one. Tests read it around a job to see how often the job parsed a file.
long documents_opened();

}  // namespace vemo::open
