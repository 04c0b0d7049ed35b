// A generator of later updates made by mutation, and the pixel oracle that judges the ones the
// kernel accepts.
//
// The generator reads a signed document with MuPDF, walks every object its trailer reaches and
// proposes later revisions: each key removed, its value replaced by one of another kind or role,
// keys added, annotations re-typed, arrays reordered or an entry listed twice, an existing
// signature value given to another field, a covering appearance, each written as an incremental
// update with a classic table, a cross-reference stream, an object stream or a hybrid section.
//
// The oracle renders every page of the document before and after with MuPDF and with poppler
// (pdftoppm) and answers where pixels changed outside the rectangles an honest rule could name,
// computed from the two revisions' objects alone (never from the kernel's analysis): the widgets
// of a field whose value changed, where the signed document's certification and locks permit
// form filling and the field is no signature field; annotations added, changed or removed, where
// they permit annotations. A signature's widget never changes pixels.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kmut {

// Signed documents of the verification tables, each valid as it is (paths under
// tests/kernel_verify/, and what each is): uncertified, each certification level, a field lock,
// a tagged document and an outside signer's file. Append only: the fuzz harness's kept inputs
// name a base by its place.
struct BaseDoc {
  const char* file;
  const char* what;
};
const std::vector<BaseDoc>& signed_bases();

// How the update is written.
enum class Transport { kTable, kXrefStream, kObjectStream, kHybrid };
const char* transport_name(Transport t);

// One mutation: objects of the signed document written anew (number -> body, a stream body with
// its data), and new objects, which the bodies name as "@@k@@ 0 R" (k their place in `fresh`)
// until the update gives them numbers.
struct Mutation {
  std::string label;  // stable for a base and a seed: what was done to which object
  std::map<int, std::string> objects;
  std::vector<std::string> fresh;
  Transport transport = Transport::kTable;
  // A mutation of a role (re-typed, shared, covering, listed again) rather than of one key:
  // always among those picked.
  bool role = false;
};

// Every mutation the generator proposes for `pdf` (in a fixed order).
std::vector<Mutation> propose(const std::string& pdf);

// Every mutation of a role and, up to `count` in all, a pick of the others by a generator seeded
// with `seed`; each given a transport.
std::vector<Mutation> pick(const std::vector<Mutation>& all, size_t count, uint32_t seed);

// Several mutations as one update (later ones win where they write the same object).
Mutation combine(const std::vector<Mutation>& parts, Transport t);

// The document with the mutation appended as one incremental update.
std::string apply(const std::string& pdf, const Mutation& m);

// A page picture, 8-bit grey.
struct Picture {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> px;
};
// Every page of the document at `dpi`, by MuPDF (the library) and by poppler (pdftoppm, run in
// `work`, a private folder). Empty when the renderer cannot read the document.
std::vector<Picture> render_mupdf(const std::string& pdf, int dpi);
std::vector<Picture> render_poppler(const std::string& pdf, int dpi, const std::string& work);

// A rectangle in pixels of a page picture (x0, y0 inclusive; x1, y1 exclusive).
struct Box {
  int page = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string why;
};

// The rectangles where pixels may differ between `before` and `after` (see above), and the
// annotations that changed where no rule permits it (for the report), in pixels at `dpi`.
struct Allowance {
  std::vector<Box> allowed;
  std::vector<std::string> unpermitted;
  int level = 0;  // the signed document's certification (0 uncertified, else DocMDP P)
};
Allowance allowance(const std::string& before, const std::string& after, int dpi);

// What the oracle found for one accepted update: each a line naming the renderer, the page, how
// many pixels changed outside the allowed rectangles and where; empty when nothing did.
std::vector<std::string> pixel_violations(const std::string& before, const std::string& after, int dpi,
                                          const std::string& work);

}  // namespace kmut
