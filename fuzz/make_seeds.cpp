// Writes the seed corpora of the harnesses from the test fixtures: documents signed by the
// fixture's outside signer, by mutool and by pdfsig (BER PKCS#7), their signatures and
// certificates, seals and seal signatures of the four encodings, and small registry, INI
// and status-answer texts.
//
//   make_seeds FOLDER   (writes FOLDER/<harness>/...)
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixture.h"
#include "later_update.h"
#include "mutation_gen.h"
#include "seal_fixtures.h"
#include "verify_core.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;

void put(const std::string& harness, const std::string& name, const std::string& bytes) {
  fs::create_directories(g_root + "/" + harness);
  kvf::write_file(g_root + "/" + harness + "/" + name, bytes);
}

// The harnesses whose first byte picks the call get one seed for each call.
void put_picks(const std::string& harness, const std::string& name, const std::string& bytes, int picks) {
  for (int i = 0; i < picks; ++i) put(harness, name + "." + std::to_string(i), std::string(1, static_cast<char>(i)) + bytes);
}

std::string der_of(X509* x) {
  unsigned char* p = nullptr;
  const int n = i2d_X509(x, &p);
  std::string s(reinterpret_cast<char*>(p), n > 0 ? static_cast<size_t>(n) : 0);
  OPENSSL_free(p);
  return s;
}

// The pairs of the last ByteRange of a file, as the revision harness takes them (a count
// byte, then little-endian offsets and lengths), in front of the file.
std::string with_pairs(const std::string& pdf, std::vector<vemo::verify::RangePair>* out = nullptr) {
  std::vector<vemo::verify::RangePair> pairs;
  std::regex re(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+))");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), re); it != std::sregex_iterator(); ++it)
    pairs = {{std::stoll((*it)[1]), std::stoll((*it)[2])}, {std::stoll((*it)[3]), std::stoll((*it)[4])}};
  std::string head(1, static_cast<char>(pairs.size()));
  for (const auto& p : pairs)
    for (int64_t v : {p.offset, p.length})
      for (int i = 0; i < 8; ++i) head.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff));
  if (out) *out = pairs;
  return head + pdf;
}

void document(const std::string& name, const std::string& pdf) {
  put("exports", name, pdf);
  put("xref", name, pdf);
  std::vector<vemo::verify::RangePair> pairs;
  put("revision", name, with_pairs(pdf, &pairs));
  const vemo::verify::Bytes b(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
  const std::vector<unsigned char> p7 = vemo::verify::signature_bytes(pairs, b);
  if (!p7.empty()) put_picks("pkcs7", name + ".p7", std::string(p7.begin(), p7.end()), 9);
}

// The later-update harnesses: for each base, every fixture of the tables whose first signed
// revision is that base gives the updates after it as a seed (picked both ways: the analysis
// alone, and with the verification exports), and so do mutations of the base.
void later_updates(const std::string& harness, const std::vector<std::string>& base_files, size_t mutations_per_base) {
  const std::vector<std::string> bases = vfuzz::load_bases(base_files);
  const std::string dir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/";
  std::vector<fs::path> files;
  for (const char* table : {"crafted-updates", "library-updates", "outside-corpus"})
    for (const auto& e : fs::directory_iterator(dir + table))
      if (e.path().extension() == ".pdf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (size_t i = 0; i < bases.size(); ++i) {
    put(harness, "base" + std::to_string(i) + "-nothing-added", std::string(1, static_cast<char>(i)));
    for (const fs::path& f : files) {
      const std::string pdf = kvf::read_file(f.string());
      if (pdf.size() <= bases[i].size() || pdf.compare(0, bases[i].size(), bases[i]) != 0) continue;
      const std::string rest = pdf.substr(bases[i].size());
      const std::string name = "base" + std::to_string(i) + "-" + f.stem().string();
      put(harness, name, std::string(1, static_cast<char>(i)) + rest);
      put(harness, name + ".verify", std::string(1, static_cast<char>(i | 0x80)) + rest);
    }
    // Two revisions after the base: a cross-reference stream promising more than its bytes hold
    // (a row width of 2^31, a subsection near the largest object number), then a sound table
    // whose Prev is that stream, so the analysis opens the hostile revision as a prefix.
    {
      const long long prev = kvf::last_int(bases[i], R"(startxref\s+(\d+))");
      const long long size = kvf::last_int(bases[i], R"(/Size\s+(\d+))");
      std::string root_ref;
      const std::regex root_re(R"(/Root\s+(\d+\s+\d+\s+R))");
      for (auto it = std::sregex_iterator(bases[i].begin(), bases[i].end(), root_re);
           it != std::sregex_iterator(); ++it)
        root_ref = (*it)[1].str();
      const std::string rows(21, '\0');
      int v = 0;
      for (const char* w : {"/W [1 2147483647 1]", "/W [1 4 2] /Index [0 4 8388000 1]"}) {
        std::string upd;
        const size_t xs = bases[i].size();
        upd += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) + " " + w + " /Root " +
               root_ref + " /Prev " + std::to_string(prev) + " /Length 21 >>\nstream\n" + rows +
               "\nendstream\nendobj\nstartxref\n" + std::to_string(xs) + "\n%%EOF\n";
        const size_t t = xs + upd.size();
        upd += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " + std::to_string(size + 1) + " /Root " + root_ref +
               " /Prev " + std::to_string(xs) + " >>\nstartxref\n" + std::to_string(t) + "\n%%EOF\n";
        const std::string name = "base" + std::to_string(i) + "-earlier-hostile-stream" + std::to_string(++v);
        put(harness, name, std::string(1, static_cast<char>(i)) + upd);
        put("xref", harness + "-" + name + ".pdf", bases[i] + upd);
      }
    }
    // Updates of the attack generator on the base: every object and key it reaches, each
    // transport.
    const std::vector<kmut::Mutation> all = kmut::propose(bases[i]);
    int k = 0;
    for (const kmut::Mutation& m : kmut::pick(all, mutations_per_base, 7u + static_cast<uint32_t>(i))) {
      const std::string pdf = kmut::apply(bases[i], m);
      if (pdf.size() <= bases[i].size()) continue;
      put(harness, "base" + std::to_string(i) + "-mutation" + std::to_string(++k),
          std::string(1, static_cast<char>(i)) + pdf.substr(bases[i].size()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  g_root = argv[1];
  fs::create_directories(g_root);
  const std::string work = kvf::temp_dir();
  auto id = kvf::make_identity("Seed Signer", work);

  // Documents: unsigned, one and two signatures by the fixture's signer, a content change.
  const std::string base = kvf::base_pdf(2);
  kvf::Update u1, u2;
  u1.sign_widget = 4;
  u2.sign_widget = 6;
  u1.reserve = u2.reserve = 1600;  // small documents keep fuzzing runs fast
  const std::string one = kvf::append_update(base, u1, id.get());
  const std::string two = kvf::append_update(one, u2, id.get());
  document("base.pdf", base);
  document("one-signature.pdf", one);
  document("two-signatures.pdf", two);
  document("changed.pdf", kvf::append_content_change(two, "changed"));
  kvf::write_file(work + "/base.pdf", base);
  std::string out;
  if (kvf::run("mutool sign -s " + id->p12_path + " -P pw -o " + work + "/mutool.pdf " + work + "/base.pdf 4", &out) == 0)
    document("mutool.pdf", kvf::read_file(work + "/mutool.pdf"));
  const std::string nss = work + "/nss";
  if (kvf::run("mkdir -p " + nss + " && certutil -N -d sql:" + nss + " --empty-password && pk12util -i " +
                   id->p12_path + " -d sql:" + nss + " -W pw && pdfsig -nssdir sql:" + nss +
                   " -nick 'Seed Signer' -add-signature -new-signature-field-name Added " + work + "/base.pdf " +
                   work + "/pdfsig.pdf",
               &out) == 0)
    document("pdfsig.pdf", kvf::read_file(work + "/pdfsig.pdf"));

  // Detached CMS signatures and certificates.
  const std::vector<unsigned char> cms = kvf::sign_with(*id, "covered bytes");
  put_picks("pkcs7", "cms.der", std::string(cms.begin(), cms.end()), 9);
  put_picks("cert", "rsa.der", der_of(id->cert), 12);
  const fixtures::Signer sm2 = fixtures::MakeSigner(true, "SM2 Seed Signer");
  const fixtures::Signer rsa = fixtures::MakeSigner(false, "RSA Seed Signer");
  put_picks("cert", "sm2.der", sm2.cert, 12);

  // Seals and seal signatures of the four encodings.
  for (zeph::SealEncoding e : {zeph::SealEncoding::V1, zeph::SealEncoding::V1_old, zeph::SealEncoding::V3,
                               zeph::SealEncoding::V4}) {
    const std::string v = std::to_string(zeph::SealVersionNumber(e));
    for (const fixtures::Signer* s : {&sm2, &rsa}) {
      auto obj = zeph::CreateSealObject(e);
      std::vector<zeph::Bytes> certs{s->cert};
      if (e == zeph::SealEncoding::V3) {  // V3 lists certificate digests
        certs.clear();
        static_cast<zeph::SESealImpl_V3&>(*obj).SetDigests({{"1.2.156.10197.1.401", zeph::Bytes(32, '\x11')}});
      }
      const zeph::Bytes seal = fixtures::MakeSeal(*obj, *s, certs);
      if (seal.empty()) continue;
      const std::string tag = std::string(s == &sm2 ? "sm2" : "rsa") + "-v" + v;
      put("sealformat", "seal-" + tag + ".der", seal);
      const zeph::Bytes sig = fixtures::MakeSignature(*obj, *s, std::string(32, '\x5a'));
      if (!sig.empty()) put("sealformat", "signature-" + tag + ".der", sig);
    }
  }

  // Texts: registry stores and INI files (then a key, a name or section and a value, after
  // bytes 0x01), status answers.
  put("registry", "store.txt",
      "# Vemo per-user registry\n[HKEY_CURRENT_USER\\Software\\Vemo\\Kernel]\nSignLocation=sz:Beijing\n"
      "Count=dword:0000002a\n[HKEY_CLASSES_ROOT\\CLSID\\{3F367B74-92D9-4C5E-AB93-234F8A91D5E6}\\InprocServer32]\n"
      "=sz:/opt/vemo/libNuvAppCOM.so\n\x01HKEY_CURRENT_USER\\Software\\Vemo\\Kernel\x01SignLocation\x01Shanghai");
  put("ini", "config.ini",
      "; settings\n[Server]\nHost = seal.example\nPort=\"8080\"\n\n[Paths]\nLog=/var/log\n\x01Server\x01Port\x01"
      "9090");
  put("status_answer", "answer.json", "{\"code\":0,\"sealStatus\":\"1\"}\n");
  put("status_answer", "refused.json", "{\"code\":\"7\",\"sealStatus\":2,\"message\":\"\xe5\x81\x9c\xe7\x94\xa8\"}");
  // Outside JSON: an evidence record and a logotype record, the parameter records (the first
  // byte picks the reader), the pad's answers, the replay control's texts (a family byte, then
  // compressed points, packed points, point text and parameters, after bytes 0x01), and a
  // time-stamp token (a count byte of named data, then the token).
  put("evidence", "record.json",
      "{\"Version\":\"2.9\",\"RawHash\":\"WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo=\",\"BioFeature\":{\"Script\":"
      "{\"Format\":\"zlib\",\"Data\":\"eJw=\",\"Count\":\"9\",\"Device\":{\"DeviceName\":\"PAD_ESP370\","
      "\"Width\":800,\"Height\":600}},\"FingerPrint\":{\"Format\":\"jpg\",\"Data\":\"\"},\"PhotoArray\":"
      "[{\"Format\":\"jpg\",\"Hash\":\"h\",\"BioType\":0}]},\"ClientOS\":{\"Name\":\"Linux\"}}");
  put("evidence", "logotype.json",
      "{\"subjectlogo\":{\"meidatype\":\"image/png\",\"uri\":[{\"image\":\"iVBO\"}]},\"otherlogos\":"
      "[{\"digests\":[{\"digest_alg\":\"SHA256\",\"digest\":\"q83v\"}]}]}");
  put("records", "watermark.json",
      std::string(1, '\0') + "{\"version\":\"1.0\",\"watermark\":{\"IsShowWaterMark\":true,\"MarkRotate\":15,"
      "\"MarkAlpha\":80,\"FontSize\":20,\"ShowColor\":\"00FF0000\",\"ShowData\":\"\xe5\x90\x8c\"}}");
  put("records", "signcontent.json", std::string(1, '\1') + "{\"version\":\"1.0\",\"content\":\"x\",\"fontSize\":24}");
  put("records", "appdata.json", std::string(1, '\2') + "{\"appid\":\"a\",\"version\":\"1.0\"}");
  put("records", "wsparams.json",
      std::string(1, '\3') + "[{\"type\":0,\"certId\":\"c\",\"pageNumEx\":1,\"centerX\":100.5,\"centerY\":200},"
      "{\"type\":2,\"pstartPage\":1,\"pendPage\":3,\"startShare\":50,\"vertPos\":60,\"offset\":0}]");
  put("pad", "rect.json", "{\"left\":1280,\"top\":0,\"right\":2304,\"bottom\":600}");
  put("pad", "script.json",
      "{\"Format\":\"zlib\",\"Width\":\"3\",\"Color\":\"000000\",\"Count\":\"9\",\"Data\":\"eJw=\","
      "\"Device\":{\"DeviceName\":\"ANDROID_VEMO_SIGPAD\",\"Width\":1024,\"Height\":600,\"PressMax\":\"1024\"}}");
  for (int family = 0; family < 5; ++family)
    put("quillet", "texts." + std::to_string(family),
        std::string(1, static_cast<char>(family)) + "eJxzDHR0dnT0ddTXt3AEAicAItcEAw==\x01" + "AQACAAMA//8AAAAB\x01" +
            "10,10,5,1,0\r\n60,40,9,1,15\r\n110,10,5,0,30\x01" + "{\"Color\":\"333333\",\"On\":true}");
  put("timestamp", "cms.der", std::string(1, '\0') + std::string(cms.begin(), cms.end()));

  // Later updates after the signed documents of the verification tables; every document of the
  // tables for the cross-reference check.
  later_updates("changes", vfuzz::changes_base_files(), 40);
  later_updates("structure", vfuzz::structure_base_files(), 200);
  // The attack generator's harness: each base with each transport and a few mutations.
  for (size_t b = 0; b < kmut::signed_bases().size(); ++b)
    for (int t = 0; t < 4; ++t)
      put("mutations", "base" + std::to_string(b) + "-transport" + std::to_string(t),
          std::string{static_cast<char>(b), static_cast<char>(t), 0, static_cast<char>(b * 7 + t), 1,
                      static_cast<char>(b * 13 + t)});
  for (const char* table : {"crafted-updates", "library-updates", "outside-corpus"})
    for (const auto& e : fs::directory_iterator(std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/" + table))
      if (e.path().extension() == ".pdf" && e.file_size() <= (1 << 20))
        put("xref", std::string(table) + "-" + e.path().filename().string(), kvf::read_file(e.path().string()));

  fs::remove_all(work);
  std::printf("seeds written to %s\n", g_root.c_str());
  return 0;
}
