// Test documents made with MuPDF at test time: pages of several sizes and rotations, Latin
// and Chinese text (with embedded fonts and ToUnicode, so outside tools read the same text),
// embedded files, an outline, form and signature fields, password and damaged files.
#pragma once

#include <string>
#include <vector>

namespace vfix {

struct Text {
  float x, y;       // baseline start, PDF user space
  float size;
  std::string utf8;
  bool cjk = false;  // drawn with the embedded Chinese font
};

struct Page {
  float w = 612, h = 792;
  float x0 = 0, y0 = 0;  // lower-left corner of the media box
  int rotate = 0;
  std::vector<Text> texts;
  bool shapes = true;  // coloured, asymmetric shapes (show rotation and scale)
};

// A document of plain pages, saved with compressed streams. Throws std::runtime_error.
void write_pages(const std::string& path, const std::vector<Page>& pages);

// The standard set, written into dir (created if missing):
//  rotations.pdf  600x450 at Rotate 0, 90, 180, 270, then 300x300 and 612x792
//  latin.pdf      two pages of Latin text (words at known places, a match across a line break)
//  cjk.pdf        one page of Chinese text
//  five.pdf       five letter pages
//  outline.pdf    twelve pages and an outline of every target kind
//  attach.pdf     two files in the name tree and one file-attachment annotation
//  form.pdf       signature fields: empty (kind 6), signed (kind 6), a seal (kind 7), a
//                 parallel one (kind 8), a text field and a check box
//  userpw.pdf     needs the user password "user"
//  ownerpw.pdf    owner password only (opens without one)
//  repaired.pdf   a wrong startxref (opens after repair)
//  notpdf.pdf     plain text
void write_standard_set(const std::string& dir);
// One document of the set, by its file name ("form.pdf").
void write_fixture(const std::string& dir, const std::string& name);

// A large document for benchmarks: pages of dense text and vector drawing.
void write_large(const std::string& path, int pages);

}  // namespace vfix
