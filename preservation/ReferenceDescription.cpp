/*
 * Keeps one fixed XML fragment as a constant byte array in static storage and hands it out as a
 * view, so callers share the same bytes with nothing to copy, free or initialise first.
 */
#include "ReferenceDescription.h"

namespace ambrel {

namespace {
// The digest is the Base64 SM3 hash of the 37 bytes "Vemo preservation reference document\n".
constexpr char kReference[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<PreserveObj>\n"
    "\t\t<Num>BQ-2019-0826-0001</Num>\n"
    "\t\t<Name>\xE4\xBF\x9D\xE5\x85\xA8\xE7\xA4\xBA\xE4\xBE\x8B\xE6\x96\x87\xE6\xA1\xA3.txt</Name>\n"
    "\t\t<Digest>+TXyCgypHqvflTqoJAUHuZ3DA+SOucU+cXDqNtXyu2s=</Digest>\n"
    "\t\t<DigestMethod>SM3</DigestMethod>\n"
    "\t\t<Parts>\n"
    "\t\t\t<Part>\n"
    "\t\t\t\t<name>\xE7\xA4\xBA\xE4\xBE\x8B\xE7\xA7\x91\xE6\x8A\x80\xE6\x9C\x89\xE9\x99\x90\xE5\x85\xAC\xE5\x8F\xB8"
    "</name>\n"
    "\t\t\t\t<creditCode>91110000MA00000000</creditCode>\n"
    "\t\t\t</Part>\n"
    "\t\t\t<Part>\n"
    "\t\t\t\t<name>\xE7\xA4\xBA\xE4\xBE\x8B\xE6\x95\xB0\xE6\x8D\xAE\xE4\xBF\x9D\xE5\x85\xA8\xE4\xB8\xAD\xE5\xBF\x83"
    "</name>\n"
    "\t\t\t\t<creditCode>12100000MB00000000</creditCode>\n"
    "\t\t\t</Part>\n"
    "\t\t</Parts>\n"
    "\t</PreserveObj>\n"
    "\t";
}  // namespace

// sizeof also counts the literal's closing zero byte, so one is taken off: "abc" would occupy 4
// bytes and give a view of 3. Without that, a comparison with the same text read from elsewhere
// would fail on length. The view stays valid for the whole run.
std::string_view ReferenceDescription() { return {kReference, sizeof kReference - 1}; }

}  // namespace ambrel
