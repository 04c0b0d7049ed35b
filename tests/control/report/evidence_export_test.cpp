// The evidence of one seal written beside the document, judged by outside tools: openssl
// reads the certificates, qpdf the document before the seal, which is a prefix of the sealed
// file; the hash lines equal sha1sum, sha256sum and openssl's SM3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "report_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The digest an outside tool prints for a file ("<hex>  name" or "...= <hex>").
std::string ToolDigest(const std::string& command) {
  std::string out = ctl::Run(command + " 2>/dev/null");
  const size_t eq = out.find("= ");
  if (eq != std::string::npos) out = out.substr(eq + 2);
  return Upper(out.substr(0, out.find_first_of(" \n")));
}

std::string Text(const std::string& path) {
  const ctl::Bytes b = ctl::ReadFile(path);
  return std::string(b.begin(), b.end());
}

struct Exported {
  std::vector<vw::MessageBoxRecord> boxes;
};

Exported Export(CTessarinCtrl& ctrl, QPoint at) {
  rpt::ModalAnswerer answer;
  ctrl.m_fieldPoint = at;
  ctrl.OnExportSignInfo();
  return Exported{answer.boxes};
}

}  // namespace

TEST(EvidenceExport, RsaSealWithTimeStamp) {
  rpt::SealingEnv env;
  const std::string dir = env.dir + "/out";
  fs::create_directories(dir);
  const std::string plain = rpt::MakePdf(env.dir, 1), sealed = dir + "/sealed.pdf";
  ASSERT_EQ(rpt::SealFile(plain, sealed, 300, 400, "seal1"), 0);
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  rpt::ShownDocument doc(*ctrl, sealed);
  const Exported done = Export(*ctrl, doc.PointOfSeal(0));
  ASSERT_EQ(done.boxes.size(), 1u);
  EXPECT_EQ(done.boxes[0].text, "签章信息导出完成！\n请到该PDF文件的同级目录下查看！");
  EXPECT_EQ(done.boxes[0].caption, "提示");

  const std::string q = "'" + dir + "/";
  EXPECT_NE(ctl::Run("openssl x509 -inform DER -noout -subject -in " + q + "签名证书.cer' 2>&1").find("subject="),
            std::string::npos);
  EXPECT_NE(ctl::Run("openssl x509 -inform DER -noout -subject -in " + q + "时间戳证书.cer' 2>&1").find("TSA"),
            std::string::npos);
  EXPECT_EQ(std::system(("qpdf --check " + q + "签章前的PDF.pdf' >/dev/null 2>&1").c_str()), 0);
  const std::string before = Text(dir + "/签章前的PDF.pdf"), after = Text(sealed);
  ASSERT_FALSE(before.empty());
  EXPECT_LT(before.size(), after.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the document before the seal is a prefix";

  EXPECT_EQ(Text(dir + "/签章前PDF的哈希.txt"), "SHA1:" + ToolDigest("sha1sum " + q + "签章前的PDF.pdf'") + " \nSHA256:" +
                                                 ToolDigest("sha256sum " + q + "签章前的PDF.pdf'"));
  EXPECT_EQ(Text(dir + "/签名原文的哈希.txt"), "SHA1:" + ToolDigest("sha1sum " + q + "签名原文.dat'") + " \nSHA256:" +
                                                ToolDigest("sha256sum " + q + "签名原文.dat'"));
  // The signature value is a PKCS#7 over the signed data, by the exported certificate.
  EXPECT_EQ(std::system(("openssl cms -verify -binary -noverify -inform DER -in " + q + "签名值.dat' -content " + q +
                         "签名原文.dat' -out /dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
  // No handwriting evidence: the certificate's private extension, its DER value (a UTF8String).
  EXPECT_EQ(Text(dir + "/签名证书扩展字段.txt"), std::string("\x0c\x10vemo-demo-signer"));
}

TEST(EvidenceExport, Sm2SealWithoutTimeStamp) {
  rpt::SealingEnv env("--no-tsa", "sm2-signer");
  const std::string sealed = env.dir + "/sealed.pdf";
  ASSERT_EQ(rpt::SealFile(rpt::MakePdf(env.dir, 1), sealed, 300, 400, "seal1"), 0);
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  rpt::ShownDocument doc(*ctrl, sealed);
  const Exported done = Export(*ctrl, doc.PointOfSeal(0));
  ASSERT_EQ(done.boxes.size(), 1u);
  EXPECT_EQ(done.boxes[0].text, "签章信息导出完成！\n请到该PDF文件的同级目录下查看！");
  const std::string q = "'" + env.dir + "/";
  EXPECT_EQ(std::system(("openssl x509 -inform DER -noout -in " + q + "签名证书.cer' >/dev/null 2>&1").c_str()), 0);
  EXPECT_FALSE(fs::exists(env.dir + "/时间戳证书.cer"));
  const std::string hash = Text(env.dir + "/签章前PDF的哈希.txt");
  const std::string first = "无公钥计算SM3:" + ToolDigest("openssl dgst -sm3 " + q + "签章前的PDF.pdf'") + " \n";
  ASSERT_EQ(hash.compare(0, first.size(), first), 0) << hash;
  const std::string second = hash.substr(first.size());
  ASSERT_EQ(second.rfind("有公钥计算SM3:", 0), 0u) << second;
  // With the signer's key the digest covers the key too: 32 bytes, not the plain digest.
  const std::string keyed = second.substr(std::string("有公钥计算SM3:").size());
  EXPECT_EQ(keyed.size(), 64u);
  EXPECT_NE(keyed, first.substr(std::string("无公钥计算SM3:").size(), 64));
  const std::string signedHash = Text(env.dir + "/签名原文的哈希.txt");
  EXPECT_EQ(signedHash.rfind("无公钥计算SM3:" + ToolDigest("openssl dgst -sm3 " + q + "签名原文.dat'") + " \n", 0), 0u);
}

// Nothing can be written beside the document (its folder is a plain file): the notices of
// the failing steps, then the failure text in place of the completion notice.
TEST(EvidenceExport, UnwritableFolderIsReported) {
  rpt::SealingEnv env;
  const std::string sealed = env.dir + "/sealed.pdf";
  ASSERT_EQ(rpt::SealFile(rpt::MakePdf(env.dir, 1), sealed, 300, 400, "seal1"), 0);
  ctl::WriteFile(env.dir + "/plainfile", ctl::Bytes{'x'});
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  rpt::ShownDocument doc(*ctrl, sealed);
  ctrl->m_filePath = env.dir + "/plainfile/sealed.pdf";
  const Exported done = Export(*ctrl, doc.PointOfSeal(0));
  ASSERT_FALSE(done.boxes.empty());
  EXPECT_EQ(done.boxes.front().text, "签章前的PDF导出失败！");
  EXPECT_EQ(done.boxes.back().text, "保存文件失败");
  EXPECT_EQ(done.boxes.back().caption, "提示");

  // A point without a seal: the certificate notice, then completion (nothing was to write).
  ctrl->m_filePath = sealed;
  const Exported none = Export(*ctrl, QPoint(3, 3));
  ASSERT_EQ(none.boxes.size(), 2u);
  EXPECT_EQ(none.boxes[0].text, "签名证书导出失败！");
  EXPECT_EQ(none.boxes[1].text, "签章信息导出完成！\n请到该PDF文件的同级目录下查看！");
}
