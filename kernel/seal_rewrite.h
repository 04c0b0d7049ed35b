// The rewrite of an unsigned document before it is sealed, streamed: every object the trailer
// reaches is written again in object-number order and every stream is copied from the file in
// pieces, so that no stream is ever held whole in memory, nor the parsed document: each object
// is printed when it has been swept and read again only for its stream's bytes. The layout is the one of MuPDF's full
// save with unused objects dropped and streams left as they are (no compression change,
// classic cross-reference table), byte for byte: a document sealed after this rewrite is the
// same file as one sealed after MuPDF's save.
#pragma once

#include <mupdf/pdf.h>

#include <string>

// What the streamed rewrite answered.
enum class vemo_rewrite_road {
  streamed,     // the whole file was written
  holds_signature,  // an object the trailer reaches holds a signature value: nothing was
                    // written (a rewrite would break the signature)
  general_save,  // the document holds what only MuPDF's writer handles (encryption, object or
                 // cross-reference streams that are reached from the trailer, a repair during
                 // the walk, changes not yet saved): nothing was written, save it with MuPDF
  damaged        // a page tree names a page that cannot be read: any writer would drop it, so
                 // the document is not written at all (as a file whose repair lost objects)
};

// The options of MuPDF's full save that an unsigned document falls back to when the streamed
// rewrite cannot write it (and that the streamed layout reproduces): no compression change,
// unused objects dropped, a classic cross-reference table.
pdf_write_options vemo_full_rewrite_options();

// Writes doc, just opened from its file and unchanged, to out, unless it holds a signature
// value (any dictionary reached from the trailer whose value is a signature dictionary, or a
// seal's SigValue) or is left to MuPDF's writer, which then still has to be asked whether the
// document is signed. Throws MuPDF errors (a failed write, an unreadable stream). Objects
// that dangle in doc are set to null on the way, as MuPDF's writer does.
vemo_rewrite_road vemo_rewrite_streamed(fz_context* ctx, pdf_document* doc, fz_output* out);

// Whether a field of doc's form (AcroForm/Fields and their Kids) holds a signature value: the
// quick answer that a signed file is not to be rewritten, read without changing doc. Errors
// answer false.
bool vemo_form_holds_signature(fz_context* ctx, pdf_document* doc);

// The file at path as a MuPDF stream read in large blocks (a small one after a jump), for
// documents read through from start to end; throws when it cannot be opened.
fz_stream* vemo_open_file_blocks(fz_context* ctx, const char* path);
// A new file at path (created or emptied) as a MuPDF output written in large blocks.
fz_output* vemo_new_file_output(fz_context* ctx, const char* path);

// obj as the streamed rewrite prints it: MuPDF's compact form, with a space after every empty
// name (MuPDF glues "/" to the token after it, which then reads back as one name). Throws
// MuPDF errors.
std::string vemo_print_tight(fz_context* ctx, pdf_obj* obj);
// Whether obj holds an empty name anywhere in its direct parts (references not followed).
bool vemo_holds_empty_name(fz_context* ctx, pdf_obj* obj);
