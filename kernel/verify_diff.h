// What the updates after a signature did to the document it signed.
//
// Each revision of the file is compared with the one before it, object by object as a reader
// resolves them (classic tables, cross-reference streams, object streams and hybrid files
// alike; an object counts as changed when its value differs, numbers compared as numbers,
// names decoded, strings as bytes, references by the object they name). Every changed or
// added object must be claimed by a rule that names what it is and the certification level
// it needs, and a rule claims an object only as what it is before and after the change (an
// annotation keeps its subtype, a field its type):
//   - signing: a signature is made in a revision only when its signature dictionary is new
//     there, its byte ranges end where the revision ends and one field alone names it; a field,
//     widget or page list that comes to name an earlier signature is a change. New signature
//     fields and their widgets hold only the keys a field needs (type, name, flags, rectangle,
//     page, appearance and its border, highlighting mode and colour, value, lock, MK, the form
//     and structure trees; never an action); an empty signature field signed; the grown
//     annotation and field lists that hold them (not where the document is certified against
//     changes, P=1; after certification an empty new signature field must not be seen: Hidden,
//     NoView without Print or ToggleNoView, or no area);
//   - document time stamps with widgets nobody sees, the document security store (DSS with
//     VRI, Certs, OCSPs, CRLs), the catalog's Extensions and Version, the XMP metadata stream
//     and the information dictionary's dates: always; the information dictionary's other
//     entries too in a revision that adds a security store or a document time stamp;
//   - form filling: V (with I of a choice field only), DA and M of fields that no field lock
//     names, their widgets' AS and AP only with a new value, and the form's NeedAppearances,
//     DR and DA (P=2 and 3, and uncertified documents); a new field other than a signature
//     field is not form filling (uncertified documents only);
//   - the information dictionary's other entries (P=2 and 3, and uncertified documents);
//   - annotations, their deletion (not of widgets; a page's whole list may go), a widget's MK
//     with the appearance drawn from it, and the catalog's /Names /AP tree (P=3 and uncertified
//     documents). A page's annotations are a sequence: the kept ones keep their order, new ones
//     come after them, none is listed twice, and none of the signed document is listed anew;
//   - the logical structure (not at P=1) only as the bookkeeping of an annotation or widget
//     added in the same revision: the parent tree's new pairs, a new element that holds the
//     new annotation's object reference and nothing else, the root's next key, and the Tabs
//     and first StructParents of a page that gains such an annotation;
//   - a shared resource dictionary that only gains names no drawn stream of the signed
//     revision uses, with the new objects under them;
//   - an inherited page attribute written into the page with its effective value.
// Fields are read from one field tree per revision (the form's fields and every widget on the
// pages, at any depth, each object once): field locks come from every signature the document
// counts, wherever its field was found, and name fields by their fully qualified names
// (partial names decoded as PDF text strings); a new field under a locked name changes the
// locked field, a change of a field's value changes every field under it, and All and Exclude
// locks lock the fields the signed document has. A lock's P permits no more after its
// signature than that certification level would. An object no rule claims is a change after
// signing, however it is reached (through any key at any depth), whether or not the signed
// revision used it, and whether or not the signed revision defined its number.
//
// What reaches each object (the catalog, the page tree, pages, annotation and field lists,
// fields and widgets, the form, the information dictionary, and the subtrees under their
// keys) is found once for the earliest revision asked about and then carried forward from the
// objects each revision changes, so a file with many revisions is read once, not once per
// signature. An object keeps what reached it in earlier revisions too, and every use it has:
// a role (the information dictionary, an entry of a page's annotation list) never hides its
// use as page content. A subtree that links to a real page, page tree node or catalog stops
// there, and so does one that links to a real annotation or field, unless it is page content.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "verify_core.h"

namespace vemo::verify {

// The document's certification level (DocMDP P: 1 no changes, 2 form filling and signing,
// 3 also annotations); 0 when the document is not certified.
int certification_level(fz_context* ctx, pdf_document* doc);

// True when a signature dictionary is a document time stamp (SubFilter ETSI.RFC3161, or
// Type DocTimeStamp).
bool is_document_timestamp(fz_context* ctx, pdf_obj* sig_dict);

struct ChangeReport {
  bool changed = false;
  // The first revision with an unclaimed change: the rule that refused and every object and
  // key it refused ("revision 3: form filling: the field Name entry Ff was changed; ...").
  std::string reason;
};

// The change analysis of one file: per revision, what it changed that no rule claims.
class ChangeHistory {
 public:
  // `revision_ends`: where each revision of `file` ends, oldest first (RevisionMap). The
  // bytes must stay valid for the object's life.
  ChangeHistory(Bytes file, std::vector<int64_t> revision_ends);
  ~ChangeHistory();
  ChangeHistory(const ChangeHistory&) = delete;
  ChangeHistory& operator=(const ChangeHistory&) = delete;

  // The first revision after the one that ends at `signed_end` that changes something no
  // rule claims for a signature made there (its field locks, the document's certification
  // level). An end that closes no revision is a change; so is a revision that cannot be
  // read. The revisions are judged once; later calls reuse the judgement. `first_end`, when
  // it ends an earlier revision (the file's first signature), is where the judgement
  // starts, so that every signature is judged by the one analysis whichever is asked first.
  ChangeReport changes_after(fz_context* ctx, int64_t signed_end, int64_t first_end = -1);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// How many times this process judged the revisions of a file (each analysis a ChangeHistory
// made, not the ones it reused).
long change_analyses_run();

// The change analysis of `file`, made on first use and kept with the file so that every
// signature checked through it shares one.
ChangeHistory& change_history(DocFile& file);

// Judges the document as the first `current_end` bytes of `file` describe it against the
// one the first `signed_end` bytes describe, revision by revision. A document that cannot
// be read is changed.
ChangeReport analyse_changes(fz_context* ctx, Bytes file, int64_t signed_end, int64_t current_end);

}  // namespace vemo::verify
