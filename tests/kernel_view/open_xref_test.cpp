// Cross-reference streams that promise more entries than their file can hold, valid files
// that must open as they always did, and how often one job opens its file.
#include <sys/inotify.h>

#include <algorithm>
#include <filesystem>

#include "open_xref.h"
#include "view_env.h"

using vtest::App;
using vtest::u16;

namespace {

// A one-page document whose only cross-reference section is a stream of uncompressed rows
// (type, offset, generation), with the /W, /Size and /Index given; the rows themselves are
// always the five a reader needs (objects 0 to 4, 4 being the stream).
struct XrefStream {
  std::string w = "1 2 1";
  long long size = 5;
  std::string index;  // empty: no /Index
};

std::string xref_stream_doc(const XrefStream& x) {
  const char* bodies[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (int i = 0; i < 3; ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t at = out.size();
  offsets.push_back(at);
  std::string rows = {0, 0, 0, static_cast<char>(255)};
  for (size_t o : offsets) rows += {1, static_cast<char>(o >> 8), static_cast<char>(o & 255), 0};
  out += "4 0 obj\n<< /Type /XRef /Size " + std::to_string(x.size) + " /W [" + x.w + "] /Root 1 0 R /Length " +
         std::to_string(rows.size()) + (x.index.empty() ? "" : " /Index [" + x.index + "]") + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return out;
}

// The same document with a deflated stream of `rows` rows (more than the check reads rows
// from): objects 0 to 4 as above, then rows that are free or, with `in_use`, that name
// object 1's place again.
std::string long_stream_doc(int64_t rows, bool in_use) {
  std::string doc = xref_stream_doc({});
  const size_t at = doc.find("4 0 obj");
  doc.resize(at);
  std::string data;
  data.reserve(static_cast<size_t>(rows) * 4);
  data += {0, 0, 0, static_cast<char>(255)};
  for (const char* head : {"1 0 obj", "2 0 obj", "3 0 obj", "4 0 obj"}) {
    const size_t o = head[0] == '4' ? at : doc.find(head);
    data += {1, static_cast<char>(o >> 8), static_cast<char>(o & 255), 0};
  }
  const size_t first = doc.find("1 0 obj");
  const std::string row = in_use ? std::string{1, static_cast<char>(first >> 8), static_cast<char>(first & 255), 0}
                                 : std::string(4, '\0');
  while (data.size() < static_cast<size_t>(rows) * 4) data += row;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  size_t n = 0;
  unsigned char* z = fz_new_deflated_data(ctx, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                          FZ_DEFLATE_BEST);
  const std::string zs(reinterpret_cast<char*>(z), n);
  fz_free(ctx, z);
  fz_drop_context(ctx);
  doc += "4 0 obj\n<< /Type /XRef /Size " + std::to_string(rows) + " /W [1 2 1] /Root 1 0 R /Filter /FlateDecode /Length " +
         std::to_string(zs.size()) + " >>\nstream\n" + zs + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) +
         "\n%%EOF\n";
  return doc;
}

struct Case {
  const char* what;
  XrefStream x;
  bool hostile;
};

// The three inputs of the report (a row width of 2^31 bytes, a /Size of millions of rows over a
// 20-byte stream, a subsection at the top of MuPDF's object number range), their kin, and
// valid or harmlessly sloppy streams beside them.
const Case kCases[] = {
    {"valid", {"1 2 1", 5, ""}, false},
    {"valid with /Index", {"1 2 1", 5, "0 5"}, false},
    {"/Size a few too many", {"1 2 1", 40, "0 5"}, false},
    {"/W of 2^31 bytes a row", {"1 2147483647 1", 5, ""}, true},
    {"/W of 2^31 bytes for the generation", {"1 2 2147483647", 5, ""}, true},
    {"/Size 8388607 rows over 20 bytes", {"1 2 1", 8388607, ""}, true},
    {"/Size 2147483647 with a small /Index", {"1 2 1", 2147483647, "0 5"}, true},
    {"subsection near the highest object number", {"1 2 1", 5, "0 4 8388000 1"}, true},
    {"subsection of 8 million rows", {"1 2 1", 5, "0 5 5 8388000"}, true},
};

fz_stream* memory_stream(fz_context* ctx, const std::string& bytes) {
  return fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

vemo::open::XrefCheck check_bytes(const std::string& bytes) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_stream* stm = memory_stream(ctx, bytes);
  vemo::open::XrefCheck c = vemo::open::check_xref(ctx, stm);
  fz_drop_stream(ctx, stm);
  fz_drop_context(ctx);
  return c;
}

// Cross-reference length and repair flag of a document opened by MuPDF alone and by the
// kernel's open; -1 for a document that did not open.
struct Opened {
  int len = -1;
  int repaired = -1;
  bool operator==(const Opened&) const = default;
};
Opened open_with(const std::string& path, bool kernel) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  Opened o;
  pdf_document* doc = nullptr;
  fz_var(doc);
  fz_try(ctx) {
    doc = kernel ? vemo::open::open_pdf_file(ctx, path.c_str()) : pdf_open_document(ctx, path.c_str());
    o.len = pdf_xref_len(ctx, doc);
    o.repaired = pdf_was_repaired(ctx, doc);
  }
  fz_always(ctx) { pdf_drop_document(ctx, doc); }
  fz_catch(ctx) {}
  fz_drop_context(ctx);
  return o;
}

// How often the files of a folder were read from now on: each stretch of reads of a file that
// nothing else done to that file interrupts (an open, a close) is one reading of it. A lock
// taken on the file opens it without reading it.
class ReadWatch {
 public:
  explicit ReadWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE);
  }
  ~ReadWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int readings(const std::string& name) {
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    int runs = 0;
    bool reading = false;
    while ((n = read(fd_, buf, sizeof buf)) > 0)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        if (!e->len || name != e->name) continue;
        const bool access = (e->mask & IN_ACCESS) != 0;
        if (access && !reading) ++runs;
        reading = access;
      }
    return runs;
  }

 private:
  int fd_;
};

std::string write_case(const std::string& stem, const std::string& bytes) {
  const std::string path = vtest::fresh_name(stem) + ".pdf";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

// Each stream is judged from its dictionary; a hostile one is named with its offset and every
// startxref MuPDF could follow is marked, so that MuPDF rebuilds the table from the objects.
TEST(OpenXref, StreamsThatPromiseMoreThanTheFileHoldsAreJudgedHostile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = xref_stream_doc(c.x);
    const vemo::open::XrefCheck check = check_bytes(bytes);
    EXPECT_EQ(check.hostile, c.hostile) << check.why;
    if (!c.hostile) {
      EXPECT_TRUE(check.hide.empty());
      continue;
    }
    EXPECT_NE(check.why.find("stream at " + std::to_string(bytes.find("4 0 obj"))), std::string::npos) << check.why;
    ASSERT_EQ(check.hide.size(), 1u);
    EXPECT_EQ(check.hide[0], static_cast<int64_t>(bytes.rfind("startxref")));
  }
  // A hostile stream reached through /Prev from a valid one is found as well, and both
  // startxref keywords in the file's tail are marked.
  const std::string base = xref_stream_doc({"1 2147483647 1", 5, ""});
  const size_t first = base.rfind("startxref");
  const std::string update = base + "5 0 obj\n<< /Type /XRef /Size 5 /W [1 2 1] /Index [0 1] /Root 1 0 R /Prev " +
                             base.substr(first + 10, base.find('\n', first + 10) - first - 10) +
                             " /Length 4 >>\nstream\n" + std::string{0, 0, 0, static_cast<char>(255)} +
                             "\nendstream\nendobj\nstartxref\n" + std::to_string(base.size()) + "\n%%EOF\n";
  const vemo::open::XrefCheck chained = check_bytes(update);
  EXPECT_TRUE(chained.hostile);
  EXPECT_EQ(chained.hide, (std::vector<int64_t>{static_cast<int64_t>(update.rfind("startxref")),
                                                static_cast<int64_t>(first)}));
  // A classic table whose trailer names the hostile stream with /XRefStm (a hybrid file), and
  // the same table naming a valid stream.
  for (const bool hostile : {true, false}) {
    const std::string doc = xref_stream_doc({hostile ? "1 2147483647 1" : "1 2 1", 5, ""});
    const std::string hybrid = doc + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 5 /Root 1 0 R /XRefStm " +
                               std::to_string(doc.find("4 0 obj")) + " >>\nstartxref\n" +
                               std::to_string(doc.size()) + "\n%%EOF\n";
    EXPECT_EQ(check_bytes(hybrid).hostile, hostile);
  }
}

// Free rows describe no object: millions of them, deflated a thousand to one into a few
// kilobytes, would have MuPDF make a table of that many entries (hundreds of megabytes for each
// open). They are judged by the rows in use, in the file's own last section and in an earlier
// revision's section that a later update's table leads to, and in that earlier revision read
// alone (the bytes that end it). A long stream of rows in use is a table like any other.
TEST(OpenXref, StreamsOfFreeRowsAreJudgedByTheRowsInUse) {
  struct Rows {
    const char* what;
    int64_t rows;
    bool in_use;
    bool hostile;
  };
  const Rows cases[] = {
      {"8 million free rows", 8000000, false, true},
      {"200,000 free rows", 200000, false, true},
      {"60,000 free rows (few enough to be taken as they are)", 60000, false, false},
      {"200,000 rows in use", 200000, true, false},
  };
  for (const Rows& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = long_stream_doc(c.rows, c.in_use);
    const vemo::open::XrefCheck alone = check_bytes(first);
    EXPECT_EQ(alone.hostile, c.hostile) << alone.why;
    if (c.hostile) {
      EXPECT_NE(alone.why.find(std::to_string(c.rows)), std::string::npos) << alone.why;
    }
    // A later update with a classic table whose Prev leads to the stream.
    const std::string later = first + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " + std::to_string(c.rows) +
                              " /Root 1 0 R /Prev " + std::to_string(first.find("4 0 obj")) + " >>\nstartxref\n" +
                              std::to_string(first.size()) + "\n%%EOF\n";
    EXPECT_EQ(check_bytes(later).hostile, c.hostile);
    // Opened by the kernel, a hostile one is a damaged file whose table holds what the file has.
    const std::string path = write_case("free", later);
    const Opened opened = open_with(path, true);
    EXPECT_EQ(opened.repaired, c.hostile ? 1 : 0);
    if (c.hostile) {
      EXPECT_LT(opened.len, 100);
    }
  }
}

// Through the exports a user's job takes: PDF_Client_OpenFile (seal_file's open), the memory
// open (render_page's) and the seal count. A hostile file opens as a damaged one with its one
// page, and the working copy written from it is whole by qpdf's judgement.
TEST(OpenXref, HostileFilesOpenAndCountAsDamagedFiles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = xref_stream_doc(c.x);
    const std::string in = write_case("xref", bytes);
    App app;
    ASSERT_EQ(PDF_Client_OpenFile(app.h(), u16(in).c_str(), u16(vtest::fresh_name("out") + ".pdf").c_str()), 0);
    EXPECT_EQ(WIN_GetPageCount(app.h()), 1);
    EXPECT_EQ(PDF_Client_Seal_GetCount(app.h()), 0);
    ASSERT_FALSE(app->file_copy.empty());
    EXPECT_EQ(vtest::run("qpdf --check " + app->file_copy + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(WIN_GetSealCount(u16(in).c_str()), 0);

    App mem;
    ASSERT_EQ(WIN_OpenStream(mem.h(), bytes.data(), static_cast<int>(bytes.size())), 0);
    EXPECT_EQ(WIN_GetPageCount(mem.h()), 1);
    EXPECT_EQ(pdf_was_repaired(mem->ctx, pdfapp_pdf(mem.rec())), c.hostile ? 1 : 0);
    // The kernel keeps the caller's bytes as they were.
    EXPECT_EQ(std::string(mem->stream_copy.begin(), mem->stream_copy.end()), bytes);
  }
}

// A file MuPDF has to repair gets a table as long as the highest object number its repair
// meets, however few bytes name it. A damaged file is refused when an object header names a
// number beyond its length and a slack of 65536; below that bound, above MuPDF's own highest
// number (which its repair skips), and in a file whose sections read, the file opens with every
// object its repair or its table finds.
TEST(OpenXref, DamagedFilesNamingObjectsBeyondTheirBytesAreRefused) {
  const std::string base = xref_stream_doc({});
  // What the fuzzer's later update does: an object, and a startxref that leads nowhere.
  const auto damaged = [&](const std::string& header) {
    return base + header + " << /Type /Annot >>\nendobj\nstartxref\n999999\n%%EOF\n";
  };
  // The same object in a sound update, whose one-row stream section says where it lies.
  const auto sound = [&](long long num) {
    std::string doc = base;
    const size_t at = doc.size();
    doc += std::to_string(num) + " 0 obj\n<< /Type /Annot >>\nendobj\n";
    const size_t xref = doc.size();
    std::string rows = {1, static_cast<char>(at >> 8), static_cast<char>(at & 255), 0, 1,
                        static_cast<char>(xref >> 8), static_cast<char>(xref & 255), 0};
    doc += "5 0 obj\n<< /Type /XRef /Size " + std::to_string(num + 1) + " /W [1 2 1] /Index [" + std::to_string(num) +
           " 1 5 1] /Root 1 0 R /Prev " + std::to_string(base.find("4 0 obj")) + " /Length 8 >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return doc;
  };
  // Headers of the same digits in each file, so the bound is the same for all.
  const long long len = static_cast<long long>(damaged("10000 0 obj").size());
  struct Row {
    std::string what;
    std::string bytes;
    long long object;  // the number MuPDF's table must reach when the file opens
    bool refused;
  };
  const Row rows[] = {
      {"object 8388000", damaged("8388000 0 obj"), 8388000, true},
      {"object 2180814", damaged("2180814 0 obj"), 2180814, true},
      {"a comment inside the header", damaged("8388000 %x\n0 obj"), 8388000, true},
      {"one past the bound", damaged(std::to_string(len + 65537) + " 0 obj"), len + 65537, true},
      {"at the bound", damaged(std::to_string(len + 65536) + " 0 obj"), len + 65536, false},
      {"sparse but within the bound", damaged("60000 0 obj"), 60000, false},
      {"above MuPDF's highest object number", damaged("9000000 0 obj"), 0, false},
      {"not a header: objx", damaged("8388000 0 objx"), 0, false},
      {"sound update with a sparse object number", sound(60000), 60000, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const vemo::open::XrefCheck check = check_bytes(r.bytes);
    EXPECT_EQ(check.refuse, r.refused) << check.why;
    const std::string path = write_case("repair", r.bytes);
    const Opened opened = open_with(path, true);
    if (r.refused) {
      EXPECT_EQ(opened, Opened{}) << "opened with a table of " << opened.len;
    } else {
      EXPECT_EQ(opened, open_with(path, false));
      EXPECT_GT(opened.len, r.object);
    }
  }
}

// Valid files are never judged hostile and open exactly as MuPDF opens them alone: the
// outside corpus (linearized files, hybrid files with /XRefStm, cross-reference streams,
// incremental updates), the view fixtures, and qpdf's object-stream and linearized forms.
TEST(OpenXref, ValidFilesOpenAsMuPdfOpensThem) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(VEMO_SOURCE_DIR) +
                                                           "/tests/kernel_verify/outside-corpus"))
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  for (const char* name : {"latin.pdf", "five.pdf", "outline.pdf", "form.pdf", "ownerpw.pdf", "repaired.pdf"})
    files.push_back(vtest::fx(name));
  for (const char* form : {"--object-streams=generate", "--linearize", "--object-streams=generate --linearize"}) {
    const std::string out = vtest::fresh_name("qpdf") + ".pdf";
    ASSERT_EQ(vtest::run(std::string("qpdf ") + form + " " + vtest::fx("five.pdf") + " " + out), 0) << form;
    files.push_back(out);
  }
  int streams = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string bytes = vtest::read_file(f);
    if (bytes.find("/XRef") != std::string::npos) ++streams;
    const vemo::open::XrefCheck check = check_bytes(bytes);
    EXPECT_FALSE(check.hostile) << check.why;
    EXPECT_FALSE(check.refuse) << check.why;
    const Opened alone = open_with(f, false);
    EXPECT_NE(alone.len, -1);
    EXPECT_EQ(open_with(f, true), alone);
  }
  EXPECT_GE(streams, 10);  // the judgement above ran over cross-reference streams
}

// One job opens its input once: PDF_Client_OpenFile reads the input a single time (a byte copy
// into the working copy) and parses the working copy once; an unsigned one is parsed once more
// after the rewrite, which is a new file. Sealing in place parses the input itself once.
// The parses are counted by the kernel's open, the readings by the file system.
TEST(OpenXref, OneJobOpensItsFileOnce) {
  const std::string folder = vtest::fresh_name("once");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string corpus = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/outside-corpus/";
  struct Job {
    const char* what;
    std::string bytes;
    bool in_place;
    long parses;
  } jobs[] = {
      {"unsigned", vtest::read_file(vtest::fx("five.pdf")), false, 2},
      {"signed", vtest::read_file(corpus + "pades-bes.pdf"), false, 1},
      {"hybrid, signed", vtest::read_file(corpus + "Signature-P-HU_NET-2.pdf"), false, 1},
      {"hostile /W", xref_stream_doc({"1 2147483647 1", 5, ""}), false, 2},
      {"hostile /Index", xref_stream_doc({"1 2 1", 5, "0 4 8388000 1"}), false, 2},
      {"unsigned, in place", vtest::read_file(vtest::fx("five.pdf")), true, 1},
      {"signed, in place", vtest::read_file(corpus + "pades-bes.pdf"), true, 1},
  };
  int n = 0;
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.what);
    const std::string name = "in" + std::to_string(++n) + ".pdf";
    const std::string in = folder + "/" + name;
    std::ofstream(in, std::ios::binary) << j.bytes;
    const std::string out = j.in_place ? in : vtest::fresh_name("out") + ".pdf";
    ReadWatch watch(folder);
    ASSERT_TRUE(watch.ok());
    const long before = vemo::open::documents_opened();
    App app;
    ASSERT_EQ(PDF_Client_OpenFile(app.h(), u16(in).c_str(), u16(out).c_str()), 0);
    EXPECT_EQ(watch.readings(name), 1);
    EXPECT_EQ(vemo::open::documents_opened() - before, j.parses);
    EXPECT_GE(WIN_GetPageCount(app.h()), 1);
  }
}

// A table that lists each object in a subsection of its own, as some writers do, is read by
// MuPDF one subsection at a time, and each one that starts where the last ended has MuPDF copy
// the whole section (seconds for 30,000 objects). The kernel shows MuPDF such tables with their
// runs joined: the document must hold exactly the objects MuPDF alone finds, where it finds
// them, and an incremental save must copy the file's own bytes, not the joined view.
TEST(OpenXref, TablesOfOneObjectSubsectionsAreReadJoined) {
  // Objects 1-3 a page, 4 to 1203 small dictionaries; a second revision rewrites every
  // fourth of them. Both tables list one object a subsection (the second one with gaps).
  std::string doc = "%PDF-1.7\n";
  std::vector<size_t> at(1204);
  const auto put = [&](int num, const std::string& body) {
    at[static_cast<size_t>(num)] = doc.size();
    doc += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  put(1, "<< /Type /Catalog /Pages 2 0 R >>");
  put(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  put(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  for (int num = 4; num < 1204; ++num) put(num, "<< /N " + std::to_string(num) + " >>");
  const auto table = [&](const std::vector<int>& nums, bool with_zero) {
    std::string t = with_zero ? "xref\n0 1\n0000000000 65535 f \n" : "xref\n";
    char line[64];
    for (int num : nums) {
      snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", num, at[static_cast<size_t>(num)]);
      t += line;
    }
    return t;
  };
  std::vector<int> all, some;
  for (int num = 1; num < 1204; ++num) all.push_back(num);
  const size_t first_xref = doc.size();
  doc += table(all, true) + "trailer\n<< /Size 1204 /Root 1 0 R >>\nstartxref\n" + std::to_string(first_xref) +
         "\n%%EOF\n";
  for (int num = 4; num < 1204; num += 4) {
    put(num, "<< /N " + std::to_string(num) + " /Again true >>");
    some.push_back(num);
  }
  const size_t second_xref = doc.size();
  doc += table(some, false) + "trailer\n<< /Size 1204 /Root 1 0 R /Prev " + std::to_string(first_xref) +
         " >>\nstartxref\n" + std::to_string(second_xref) + "\n%%EOF\n";

  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_stream* stm = memory_stream(ctx, doc);
  const vemo::open::XrefCheck check = vemo::open::check_xref(ctx, stm, /*join=*/true);
  fz_drop_stream(ctx, stm);
  // The first table joins into one run; the second one's gaps leave nothing to join.
  ASSERT_EQ(check.joined.size(), 1u);
  EXPECT_EQ(check.joined[0].at, static_cast<int64_t>(first_xref + 4));
  EXPECT_EQ(check.joined[0].bytes.size(), doc.find("trailer") - first_xref - 4);
  EXPECT_NE(check.joined[0].bytes.find("0 1204\n"), std::string::npos);

  const std::string path = write_case("joined", doc);
  pdf_document* alone = pdf_open_document(ctx, path.c_str());
  pdf_document* kernel = vemo::open::open_pdf_file(ctx, path.c_str());
  EXPECT_FALSE(pdf_was_repaired(ctx, kernel));
  ASSERT_EQ(pdf_xref_len(ctx, kernel), pdf_xref_len(ctx, alone));
  for (int num = 0; num < pdf_xref_len(ctx, alone); ++num) {
    const pdf_xref_entry* a = pdf_get_xref_entry_no_null(ctx, alone, num);
    const pdf_xref_entry* k = pdf_get_xref_entry_no_null(ctx, kernel, num);
    ASSERT_TRUE(a->type == k->type && a->ofs == k->ofs && a->gen == k->gen) << "object " << num;
  }
  pdf_obj* again = pdf_load_object(ctx, kernel, 8);
  EXPECT_TRUE(pdf_to_bool(ctx, pdf_dict_gets(ctx, again, "Again")));
  pdf_drop_obj(ctx, again);
  // An incremental save starts with the file as it is.
  pdf_obj* page = pdf_load_object(ctx, kernel, 3);
  pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), 90);
  pdf_drop_obj(ctx, page);
  const std::string saved = vtest::fresh_name("saved") + ".pdf";
  fz_output* out = fz_new_output_with_path(ctx, saved.c_str(), 0);
  pdf_write_options opts = pdf_default_write_options;
  opts.do_incremental = 1;
  pdf_write_document(ctx, kernel, out, &opts);
  fz_close_output(ctx, out);
  fz_drop_output(ctx, out);
  const std::string written = vtest::read_file(saved);
  ASSERT_GT(written.size(), doc.size());
  EXPECT_TRUE(written.compare(0, doc.size(), doc) == 0) << "the save copied other bytes than the file's";
  pdf_drop_document(ctx, kernel);
  pdf_drop_document(ctx, alone);
  fz_drop_context(ctx);
}
