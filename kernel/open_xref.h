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

// Bytes of the file shown otherwise to MuPDF.
struct Patch {
  int64_t at = 0;
  std::string bytes;
};

// What the look at the cross-reference sections found.
struct XrefCheck {
  bool hostile = false;       // a section promises more than the file can hold
  // The file is not to be opened: MuPDF would repair it (its sections do not read, or are
  // hostile) and an object header names a number far beyond what the file's bytes can hold,
  // which would make the repaired table that long.
  bool refuse = false;
  std::string why;            // what it promises, for the log
  std::vector<int64_t> hide;  // where the startxref keywords that MuPDF would follow begin
  // Classic tables of many subsections written again with each run of consecutive
  // subsections joined into one, in the same bytes (asked for with `join`; sorted).
  std::vector<Patch> joined;
};

// Reads the sections the file's last startxref leads to (following Prev and XRefStm) and
// judges every cross-reference stream among them: its rows (/Index counts, or /Size, times the
// row width of /W) must fit in what its bytes can decode to, and no subsection may name, nor
// /Size count, more objects than all sections of the file can describe. A file whose sections
// cannot be read is not judged (MuPDF repairs it anyway). Never throws; leaves the stream's
// position anywhere.
//
// With `join`, a classic table of many subsections whose runs of consecutive subsections
// (each starting where the one before ends, as writers that list every object on its own
// write them) can be joined is also given as a patch: MuPDF 1.21 joins such subsections
// itself, one at a time, copying the whole section each time (10,000 of them cost seconds).
// The patch keeps every entry's bytes and the table's length: the headers of a run become
// one, and the bytes they took become spaces after the `xref` keyword.
XrefCheck check_xref(fz_context* ctx, fz_stream* file, bool join = false);

// The bytes of file with the startxref keywords at `hide` spoiled, so that MuPDF finds no
// cross-reference and rebuilds the document's table from its objects. Keeps its own reference
// to file.
fz_stream* open_repair_view(fz_context* ctx, fz_stream* file, const std::vector<int64_t>& hide);

// The bytes of file with `patches` (sorted, not overlapping) in place of its own. Keeps its
// own reference to file.
fz_stream* open_patched_view(fz_context* ctx, fz_stream* file, std::vector<Patch> patches);

// pdf_open_document_with_stream, and fz_open_document_with_stream with the handler that
// `magic` names, after check_xref: a hostile file is opened through open_repair_view, a file
// to refuse is not opened (a MuPDF error is thrown, as for a file that does not read). Throws
// what MuPDF throws. Classic tables of many subsections are read through open_patched_view
// with their runs joined; once read, the document reads the file's own bytes (MuPDF's
// incremental save copies the bytes a document was opened from).
pdf_document* open_pdf(fz_context* ctx, fz_stream* file);
fz_document* open_document(fz_context* ctx, const char* magic, fz_stream* file);
// The file at path, read in large blocks.
pdf_document* open_pdf_file(fz_context* ctx, const char* path);

// How many documents the kernel has parsed since the process started: every open above adds
// one. Tests read it around a job to see how often the job parsed a file.
long documents_opened();

}  // namespace vemo::open
