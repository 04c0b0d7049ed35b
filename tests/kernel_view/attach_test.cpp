// Embedded files listed and saved by the kernel, compared with poppler's pdfdetach.
#include "output_nodes.h"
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

// A saved attachment is a user's file: a new one gets 0666 less the umask, a replaced one keeps
// its mode, and nothing but the file is left in its folder.
TEST(Attachments, SavedFilesTakeTheUsualModesAndLeaveNothingBeside) {
  App app;
  ASSERT_EQ(app.open("attach.pdf"), 0);
  int count = -1;
  vemo_attachment* items = WIN_GetFileAttachments(app.h(), &count);
  ASSERT_NE(items, nullptr);
  struct Case {
    mode_t umask;
    int existing;  // -1: a new file
    mode_t want;
  } cases[] = {{022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {022, 0640, 0640}, {077, 0664, 0664}};
  const mode_t saved = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.existing));
    const std::string folder = vtest::fresh_name("attached");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string out = folder + "/notes.txt";
    if (c.existing >= 0) {
      vtest::run("echo old > '" + out + "'");
      ASSERT_EQ(::chmod(out.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    ::umask(c.umask);
    WIN_SaveEmbeddedFile(app.h(), items[0].stream, out.c_str());
    ::umask(022);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want);
    EXPECT_EQ(vtest::read_file(out), "First attached file\nwith two lines\n");
    std::string listing;
    vtest::run("ls -A '" + folder + "'", &listing);
    EXPECT_EQ(listing, "notes.txt\n");
  }
  ::umask(saved);
  WIN_ReleaseFileAttachmentData(items);
}

// An attachment is saved over a regular file or as a new one only: a device node, a FIFO, a
// socket, a folder, a link to one of them, a loop of links or a chain of links longer than
// the system follows stays what it was, and nothing is left beside it.
TEST(Attachments, SavingOverAFileThatIsNotRegularChangesNothing) {
  App app;
  ASSERT_EQ(app.open("attach.pdf"), 0);
  int count = -1;
  vemo_attachment* items = WIN_GetFileAttachments(app.h(), &count);
  ASSERT_NE(items, nullptr);
  const std::string folder = vtest::fresh_name("nodes");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::string why;
  ASSERT_TRUE(vtest::make_output_nodes(folder, &why)) << why;
  auto states = [&] { return vtest::folder_states(folder); };
  const std::string before = states();
  ASSERT_NE(before.find("fifo: fifo\n"), std::string::npos) << before;
  for (const vtest::OutputNode& node : vtest::output_nodes()) {
    if (node.needs_root && ::geteuid() != 0) continue;
    WIN_SaveEmbeddedFile(app.h(), items[0].stream, (folder + "/" + node.name).c_str());
  }
  EXPECT_EQ(states(), before);
  WIN_ReleaseFileAttachmentData(items);
}
