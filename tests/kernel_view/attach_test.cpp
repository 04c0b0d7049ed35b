// Embedded files listed and saved by the kernel, compared with poppler's pdfdetach.
#include "view_env.h"

using vtest::App;

TEST(Attachments, ListAndSaveEqualPdfdetach) {
  App app;
  ASSERT_EQ(app.open("attach.pdf"), 0);
  int count = -1;
  vemo_attachment* items = WIN_GetFileAttachments(app.h(), &count);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(count, 3);
  // Name tree first, then the page's annotation; UTF-8 names without any folder part.
  EXPECT_STREQ(items[0].name, "notes.txt");
  EXPECT_EQ(items[0].name_len, 9);
  EXPECT_STREQ(items[1].name, "报告.bin");
  EXPECT_EQ(items[1].name_len, static_cast<int>(std::strlen("报告.bin")));
  EXPECT_STREQ(items[2].name, "annot.txt");

  std::string listing;
  ASSERT_EQ(vtest::run("pdfdetach -list " + std::string(app->docpath), &listing), 0);
  EXPECT_NE(listing.find("3 embedded files"), std::string::npos) << listing;
  std::string first;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const std::string ours = vtest::fresh_name("ours");
    if (i == 0) first = ours;
    const std::string theirs = vtest::fresh_name("theirs");
    WIN_SaveEmbeddedFile(app.h(), items[i].stream, ours.c_str());
    ASSERT_EQ(vtest::run("pdfdetach -save " + std::to_string(i + 1) + " -o " + theirs + " " + app->docpath +
                         " 2>/dev/null"),
              0);
    const std::string a = vtest::read_file(ours), b = vtest::read_file(theirs);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
  // The stored streams are Flate-compressed; the saved bytes are the decoded ones.
  EXPECT_EQ(vtest::read_file(first), "First attached file\nwith two lines\n");
  WIN_ReleaseFileAttachmentData(items);
  WIN_ReleaseFileAttachmentData(nullptr);
}

TEST(Attachments, NoNameTreeGivesNull) {
  App app;
  ASSERT_EQ(app.open("latin.pdf"), 0);
  int count = 7;
  EXPECT_EQ(WIN_GetFileAttachments(app.h(), &count), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(WIN_GetFileAttachments(nullptr, &count), nullptr);
  // Saving with no stream, or no document, writes nothing.
  const std::string out = vtest::fresh_name("none");
  WIN_SaveEmbeddedFile(app.h(), nullptr, out.c_str());
  WIN_SaveEmbeddedFile(nullptr, nullptr, out.c_str());
  EXPECT_EQ(vtest::run("test -e " + out), 1);
}
