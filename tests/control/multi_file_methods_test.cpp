// Sealing the PDF files of a folder: the result as python's json reads it (byte order of the
// paths, string codes, "null" for none), one certificate choice for the whole run, files of
// one name from different sub-folders, and folders reached through links left alone.
#include "file_methods_env.h"

using fm::B64;
namespace fs = std::filesystem;

namespace {

struct MultiFile : fm::FileMethods {
  // The result through python's json: "path=code" lines in the object's order.
  static std::string Read(const std::string& json) {
    const std::string file = testdev::temp_dir("json") + "/r.json";
    std::ofstream(file, std::ios::binary) << json;
    return ctl::Run("python3 -c 'import json,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
                    "print(\"null\" if d is None else \"\\n\".join(k+\"=\"+v for k,v in d.items()))' '" +
                    file + "' 2>&1");
  }
};

}  // namespace

TEST_F(MultiFile, SealsEveryPdfOnceWithOneChoiceAndReportsEachFile) {
  const std::string in = dir + "/in", out = dir + "/out";
  Pdf("in/b.pdf");
  Pdf("in/a.pdf", 1);
  Pdf("in/C.PDF");
  Pdf("in/合同.pdf");
  Pdf("in/sub.pdf/a.pdf", 2);  // a folder whose name matches, holding a second a.pdf
  Pdf("in/plain/c.pdf");       // a folder whose name does not match: not entered
  std::ofstream(in + "/notes.txt") << "x";
  Pdf("elsewhere/x.pdf");
  fs::create_directory_symlink(dir + "/elsewhere", in + "/link.pdf");
  fs::create_directories(out);

  const ctl::Bytes original = ctl::ReadFile(in + "/b.pdf");
  CTessarinCtrl ctrl;
  ctrl.m_lastErr.code = -77;
  const std::string json = ctrl.MultiFileSealByCoordinate(B64(in), B64(out), 1, 150, 150, "biz-1");
  EXPECT_EQ(json.back(), '\n');
  EXPECT_EQ(json.find(' '), std::string::npos) << "compact: " << json;
  EXPECT_EQ(json.find("\\u"), std::string::npos) << "paths as their bytes: " << json;
  EXPECT_EQ(Read(json), in + "/C.PDF=0\n" + in + "/a.pdf=0\n" + in + "/b.pdf=0\n" + in + "/sub.pdf/a.pdf=-1010\n" + in +
                            "/合同.pdf=0\n");
  EXPECT_EQ(chooser.calls, 1) << "one choice serves the whole run";
  EXPECT_EQ(ctrl.m_bKeepCert, 0);
  EXPECT_EQ(ctrl.m_lastErr.code, -77);
  EXPECT_TRUE(fm::WorkingFiles().empty());

  for (const char* name : {"C.PDF", "a.pdf", "b.pdf", "合同.pdf"}) {
    SCOPED_TRACE(name);
    const fm::Checked c = fm::Check(out + "/" + name);
    EXPECT_TRUE(c.qpdfOk);
    EXPECT_EQ(c.valid, 1) << c.pdfsig;
    EXPECT_NE(c.pdfsig.find("Signature Field Name: biz-1"), std::string::npos);
  }
  EXPECT_EQ(ctrl.FileGetPageCount(B64(out + "/a.pdf")), 1) << "the first a.pdf keeps its output";
  EXPECT_EQ(ctl::ReadFile(in + "/b.pdf"), original) << "inputs are only read";
  EXPECT_FALSE(fs::exists(out + "/c.pdf"));
  EXPECT_FALSE(fs::exists(out + "/x.pdf"));

  // The choice was cleared at the end: the next run asks again.
  const std::string failed =
      Read(ctrl.MultiFileBatchSealByCoordinate(B64(in + "/plain"), B64(out + "/plain"), 1, 3, 1, 100, 100, 0));
  EXPECT_EQ(failed, in + "/plain/c.pdf=-1010\n") << "a missing output folder fails each file";
  EXPECT_EQ(chooser.calls, 2);
}

TEST_F(MultiFile, SameFolderSealsInPlaceAndEmptyFoldersAnswerNull) {
  const std::string in = dir + "/in";
  Pdf("in/a.pdf");
  Pdf("in/sub.pdf/b.pdf");
  CTessarinCtrl ctrl;
  const std::string json = ctrl.MultiFileSealByKeywords(B64(in), B64(in), B64("SIGNHERE"), 1, 0);
  EXPECT_EQ(Read(json), in + "/a.pdf=0\n" + in + "/sub.pdf/b.pdf=0\n");
  EXPECT_EQ(fm::Check(in + "/a.pdf").valid, 1);
  EXPECT_EQ(fm::Check(in + "/sub.pdf/b.pdf").valid, 1);

  fs::create_directories(dir + "/empty");
  const int asked = chooser.calls;
  ASSERT_TRUE(ctrl.FileGetPic().size() > 0);
  EXPECT_EQ(ctrl.MultiFileSealByCoordinate(B64(dir + "/empty"), B64(dir + "/empty"), 1, 100, 100, ""), "null\n");
  EXPECT_EQ(ctrl.MultiFileSealByCoordinate(B64(dir + "/nowhere"), B64(dir + "/o"), 1, 100, 100, ""), "null\n");
  ctrl.FileGetPic();
  EXPECT_EQ(chooser.calls, asked + 2) << "the empty run cleared the choice";

  ctrl.m_lastErr.code = 0;
  EXPECT_EQ(ctrl.MultiFileSealByCoordinate("", B64(in), 1, 100, 100, ""), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -1023);
  EXPECT_EQ(ctrl.MultiFileSealByCoordinate(B64(in), "", 1, 100, 100, ""), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -1016);
}

// A file name is bytes: one that is no UTF-8 (the GB18030 bytes of "合同") is sealed into a file
// of the same bytes and reported under them, as is its UTF-8 twin; in place too.
TEST_F(MultiFile, NamesThatAreNoUtf8PassThroughUnchanged) {
  const std::string in = dir + "/in", out = dir + "/out";
  const std::string legacy = "\xBA\xCF\xCD\xAC.pdf";
  Pdf("in/" + legacy);
  Pdf("in/合同.pdf");
  fs::create_directories(out);
  CTessarinCtrl ctrl;
  const std::string json = ctrl.MultiFileSealByCoordinate(B64(in), B64(out), 1, 150, 150, "");
  EXPECT_NE(json.find("\"" + in + "/" + legacy + "\":\"0\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"" + in + "/合同.pdf\":\"0\""), std::string::npos) << json;
  for (const std::string& name : {legacy, std::string("合同.pdf")}) {
    const fm::Checked c = fm::Check(out + "/" + name);
    EXPECT_TRUE(c.qpdfOk);
    EXPECT_EQ(c.valid, 1) << c.pdfsig;
  }
  EXPECT_TRUE(fm::WorkingFiles().empty());

  const std::string again = ctrl.MultiFileSealByCoordinate(B64(out), B64(out), 1, 300, 300, "");
  EXPECT_NE(again.find("\"" + out + "/" + legacy + "\":\"0\""), std::string::npos) << again;
  EXPECT_EQ(fm::Check(out + "/" + legacy).valid, 2);
  EXPECT_TRUE(fm::WorkingFiles().empty());
}
