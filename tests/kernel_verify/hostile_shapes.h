// Small signed files whose later updates have shapes that cost a careless verifier the square
// of their size: long /Parent chains, rings of /Kids, thousands of objects in one object
// stream, a form filled all at once, cross-reference streams of millions of free rows. Each
// starts from the fixture's document signed in field Sig1 (objects 9 and 10: the signature and
// its appearance) and is made in time linear in its size, for the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>

#include "fixture.h"

namespace kvf::shapes {

// The fixture's document with Sig1 signed by `id` (Size 11).
std::string signed_base(const Identity& id);

// A signed update adding a signature field whose widget hangs under `n` new fields, each the
// /Parent of the one below (the top one listed in the form).
std::string parent_chain(int n, const Identity& id);

// An unsigned update adding `n` signature fields listed in the form whose /Kids form one ring
// (`with_action`: the one in the middle of the ring has an action).
std::string kids_ring(int n, const Identity& id, bool with_action = false);

// An unsigned update with a cross-reference stream that adds `n` new objects, `per_stream` to
// a deflated object stream: objects nothing refers to, or with `annotations` square
// annotations added to the page's list. With `redefine`, it also writes every object of the
// signed revision that is neither a stream nor the signature again, unchanged, into an object
// stream of its own (with `move_page`, the page's MediaBox changed there).
std::string packed_objects(int n, int per_stream, bool redefine, bool annotations, const Identity& id,
                           bool move_page = false);

// A document of `n` text fields certified (P 2) by the first signature, then one update that
// fills every field (with `and_flags`, the last one also made read-only).
std::string filled_form(int n, const Identity& id, bool and_flags = false);

// A tagged document of `n` notes, each with its structure element, object reference and
// parent-tree pair, certified (P `level`) by the first signature; then one update that deletes
// the first note with its element and pair.
std::string tagged_notes(int n, const Identity& id, int level = 3);

// An update whose deflated cross-reference stream holds `rows` rows after the signed
// revision's objects: its own entry and then free entries (next free 0, generation 0).
std::string free_rows(int64_t rows, const Identity& id);

// The same stream as the first revision's only cross-reference section (below a classic one
// page document's objects), and that revision then signed in an update with a classic table.
std::string free_rows_signed_later(int64_t rows, const Identity& id);

}  // namespace kvf::shapes
