/*
 * Builds the PDFs, signing identities and private environments that signature tests run on, and
 * collects the PDF client's answers. A document starts in base_pdf, which numbers objects by their
 * position, and grows through append_update, which reads the newest size, table offset and root
 * back from the text, appends objects with a chained table and then signs the finished bytes.
 * Nothing may change length once offsets are taken, so the byte range and the signature are
 * written over reservations. OpenSSL serves as a second signer and checker beside the certificate
 * library.
 */
#include "fixture.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cryptane.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace kvf {

// Owns both handles. OpenSSL's free functions accept null, so an identity abandoned by an
// exception, such as a certificate read without its key, is released as well. An Identity must not
// be copied, because both copies would free the same handles.
Identity::~Identity() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

std::unique_ptr<Identity> make_identity(const std::string& cn, const std::string& dir, int days_from, int days_to,
                                        int extra_ou) {
  auto id = std::make_unique<Identity>();
  id->key = EVP_RSA_gen(2048);
  if (!id->key) throw std::runtime_error("key generation failed");
  X509* x = X509_new();
  // X.509 versions count from zero, so 2 means v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1000 + (rand() % 100000));
  // Validity is given in seconds from now: the default -1 starts it yesterday, and a negative
  // days_to makes a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(x), static_cast<long>(days_from) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x), static_cast<long>(days_to) * 86400);
  // The name still belongs to the certificate, so entries added through it change the subject
  // directly and it is not freed here.
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Vemo Test"), -1, -1,
                             0);
  for (int i = 0; i < extra_ou; ++i) {
    std::string ou = "Organisational unit number " + std::to_string(i) + " of a long subject";
    X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(ou.c_str()), -1,
                               -1, 0);
  }
  // The issuer is copied from the subject, which makes the certificate self-signed, so the CN, O
  // and OU entries must be complete by now. Signing comes last because it covers the fields set
  // before it.
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, id->key);
  X509_sign(x, id->key, EVP_sha256());
  id->cert = x;
  std::string base = dir + "/" + cn;
  for (char& c : base)
    if (c == ' ') c = '_';
  id->p12_path = base + ".p12";
  id->cert_pem_path = base + ".crt";
  id->key_pem_path = base + ".key";
  // The zeros leave algorithms and iteration counts to OpenSSL's defaults; cn becomes the friendly
  // name.
  PKCS12* p12 = PKCS12_create("pw", cn.c_str(), id->key, id->cert, nullptr, 0, 0, 0, 0, 0);
  FILE* f = fopen(id->p12_path.c_str(), "wb");
  i2d_PKCS12_fp(f, p12);
  fclose(f);
  PKCS12_free(p12);
  f = fopen(id->cert_pem_path.c_str(), "wb");
  PEM_write_X509(f, id->cert);
  fclose(f);
  f = fopen(id->key_pem_path.c_str(), "wb");
  PEM_write_PrivateKey(f, id->key, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  return id;
}

// Objects 4 and 6 get fixed names and places side by side; another number n yields a field "Sign"
// spelled with that number, as 9 gives (Sig9), in the lower left. No /V or /AP is included, since
// append_update adds them.
std::string widget_body(int num) {
  if (num == 4) return "/Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /Rect [100 600 250 700] /F 4 /P 3 0 R";
  if (num == 6) return "/Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [300 600 450 700] /F 4 /P 3 0 R";
  return "/Type /Annot /Subtype /Widget /FT /Sig /T (Sig" + std::to_string(num) +
         ") /Rect [100 100 200 200] /F 4 /P 3 0 R";
}

// The push order fixes the object numbers that the references rely on: catalog 1, page tree 2,
// page 3, widgets 4 and 6, content 5, font 7 and an empty content stream 8. Further pages start at
// 9 and share stream 8, so three pages give the kids 3, 9 and 10.
std::string base_pdf(int pages) {
  std::vector<std::string> objs;
  std::string kids = "3 0 R";
  for (int i = 1; i < pages; ++i) kids += " " + std::to_string(8 + i) + " 0 R";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
                 "/Contents 5 0 R /Annots [4 0 R 6 0 R] >>");
  objs.push_back("<< " + widget_body(4) + " >>");
  std::string content = "BT /F1 24 Tf 72 720 Td (Hello sealed world) Tj ET";
  objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  objs.push_back("<< " + widget_body(6) + " >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objs.push_back("<< /Length 0 >>\nstream\n\nendstream");
  for (int i = 1; i < pages; ++i)
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>");
  return pdf_of_objects(objs, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
}

// Later revisions are appended, so the last match describes the newest one. The pattern needs a
// capture group that holds only digits.
long long last_int(const std::string& s, const std::string& pattern) {
  std::regex re(pattern);
  long long v = -1;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    v = std::stoll((*it)[1].str());
  return v;
}

std::string hex(const std::vector<unsigned char>& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

namespace {

std::vector<unsigned char> cms_sign(const Identity& id, const std::string& data) {
  BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  // CMS_BINARY keeps OpenSSL from converting line endings, which would make the digest differ from
  // the bytes in the file. CMS_DETACHED leaves the data out of the result.
  CMS_ContentInfo* cms = CMS_sign(id.cert, id.key, nullptr, in, CMS_DETACHED | CMS_BINARY);
  BIO_free(in);
  if (!cms) throw std::runtime_error("CMS_sign failed");
  unsigned char* der = nullptr;
  int n = i2d_CMS_ContentInfo(cms, &der);
  std::vector<unsigned char> out(der, der + n);
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  return out;
}

}  // namespace

// Works in one pass over the text: number the new objects, write them while noting offsets, write
// the table, then patch byte range and signature in place. The id is used only when a widget is
// signed and u.sign is empty, so an unsigned update may pass null.
std::string append_update(const std::string& pdf, const Update& u, const Identity* id) {
  long long size = last_int(pdf, R"(/Size\s*(\d+))");
  long long prev = last_int(pdf, R"(startxref\s+(\d+))");
  std::smatch m;
  std::string root = "1 0 R";
  {
    std::regex re(R"(/Root\s*(\d+\s+\d+\s*R))");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), re); it != std::sregex_iterator(); ++it)
      root = (*it)[1].str();
  }
  std::string out = pdf;
  if (!out.empty() && out.back() != '\n') out += "\n";
  std::map<int, std::string> objects = u.objects;
  // Caller-supplied numbers may lie above the old size. Raising it first keeps the numbers handed
  // out below from colliding with them.
  for (auto& [num, body] : objects) size = std::max(size, static_cast<long long>(num) + 1);
  int sig = 0, ap = 0, junk = 0;
  // Wide enough for a zero start and three numbers of ten digits, so the real range fits without
  // moving a byte.
  const std::string placeholder = "0 0000000000 0000000000 0000000000";
  if (u.sign_widget) {
    // Taken before sig, so the ordered map also writes this object ahead of the signature
    // dictionary.
    if (u.gap_elsewhere) junk = static_cast<int>(size++);
    sig = static_cast<int>(size++);
    ap = static_cast<int>(size++);
    // Two hexadecimal digits per reserved byte: 8192 bytes take 16384 zeros.
    std::string zeros(static_cast<size_t>(u.reserve) * 2, '0');
    if (junk) objects[junk] = "<< /Junk <" + zeros + "> >>";
    objects[sig] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (" + u.m +
                   ") /ByteRange [" + placeholder + "] /Contents <" + zeros + "> >>";
    std::string apc = "q 1 0 0 RG 0 0 150 100 re S Q";
    if (u.look == Update::Look::kEmptyStream)
      objects[ap] = "<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] /Length 0 >>\nstream\n\nendstream";
    else if (u.look == Update::Look::kDrawn)
      objects[ap] = "<< /Type /XObject /Subtype /Form /BBox [0 0 150 100] /Resources << >> /Length " +
                    std::to_string(apc.size()) + " >>\nstream\n" + apc + "\nendstream";
    std::string w = u.widget.empty() ? widget_body(u.sign_widget) : u.widget;
    // The widget is replaced as a whole, so its body is repeated with /V added. With Look::kNone
    // the number in ap stays unused.
    objects[u.sign_widget] = "<< " + w + " /V " + std::to_string(sig) + " 0 R" +
                             (u.look == Update::Look::kNone ? "" : " /AP << /N " + std::to_string(ap) + " 0 R >>") +
                             " >>";
  }
  std::map<int, size_t> offs;
  for (auto& [num, body] : objects) {
    // Offsets count from the start of the file, old revisions included, and are taken before the
    // object is written.
    offs[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  size_t x = out.size();
  out += "xref\n";
  char line[64];
  for (auto& [num, off] : offs) {
    // Each object gets a subsection of its own, so gaps between numbers need no care. An entry
    // must be exactly 20 bytes, which is why a space precedes the newline.
    snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", num, off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + root + " /Prev " + std::to_string(prev) +
         " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  if (!u.sign_widget) return out;
  // Searching from the new signature object avoids text of earlier revisions.
  size_t br = out.find(placeholder, offs[sig]);
  // With gap_elsewhere the uncovered gap is the /Junk string, and the zeros in the real /Contents
  // fall inside the second range.
  size_t gap_obj = junk ? offs[junk] : offs[sig];
  size_t lt = out.find('<', out.find(junk ? "/Junk" : "/Contents", gap_obj));
  size_t gt = out.find('>', lt);
  // The gap includes both angle brackets. With '<' at 1000, '>' at 17385 and a file of 18000
  // bytes, the range is 0 1000 17386 614.
  long long a = u.range_start, b = static_cast<long long>(lt) - u.range_start, c = static_cast<long long>(gt + 1),
            d = static_cast<long long>(out.size()) - c;
  char text[64];
  snprintf(text, sizeof text, "%lld %lld %lld %lld", a, b, c, d);
  std::string t = text;
  // Padding with spaces keeps the length, so the offsets in the table stay right.
  t.resize(placeholder.size(), ' ');
  out.replace(br, placeholder.size(), t);
  // Taken after the range is filled in, because the signature covers the range's own text too.
  std::string data = out.substr(static_cast<size_t>(a), static_cast<size_t>(b)) +
                     out.substr(static_cast<size_t>(c), static_cast<size_t>(d));
  std::string h = hex(u.sign ? u.sign(data) : cms_sign(*id, data));
  // The digits must fit between the brackets. A shorter signature leaves trailing zeros of the
  // reservation behind it.
  if (h.size() > gt - lt - 1) throw std::runtime_error("signature larger than the reservation");
  out.replace(lt + 1, h.size(), h);
  return out;
}

// The text goes into a PDF literal string as it is, so its parentheses must balance and
// backslashes act as escapes.
std::string append_content_change(const std::string& pdf, const std::string& text) {
  Update u;
  std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
  u.objects[5] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  return append_update(pdf, u, nullptr);
}

int openssl_verify_data(const unsigned char* data, int length, const unsigned char* p7, int p7Length) {
  // d2i advances the pointer it is given, so it gets a copy.
  const unsigned char* p = p7;
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, p7Length);
  if (!cms) return 1;
  BIO* in = BIO_new_mem_buf(data, length);
  X509_STORE* store = X509_STORE_new();
  // The signer's certificate is taken from the message itself. With its verification switched off,
  // the empty store is enough. Unparsable input and a failed check both give 1.
  int ok = CMS_verify(cms, nullptr, store, in, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  X509_STORE_free(store);
  BIO_free(in);
  CMS_ContentInfo_free(cms);
  return ok == 1 ? 0 : 1;
}

// A path that cannot be opened reads as empty, so the signature is then checked over zero bytes.
int openssl_verify_file(const char* path, const unsigned char* p7, int p7Length) {
  std::string d = read_file(path);
  return openssl_verify_data(reinterpret_cast<const unsigned char*>(d.data()), static_cast<int>(d.size()), p7,
                             p7Length);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Expects cert.pem and key.p8 under certs/ and the certificate's id. The three path fields of the
// result stay empty.
std::unique_ptr<Identity> device_identity(const std::string& device, const std::string& cert_id) {
  auto id = std::make_unique<Identity>();
  std::string dir = device + "/certs/" + cert_id;
  FILE* f = fopen((dir + "/cert.pem").c_str(), "rb");
  if (!f) throw std::runtime_error("no device certificate");
  id->cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  fclose(f);
  f = fopen((dir + "/key.p8").c_str(), "rb");
  if (!f) throw std::runtime_error("no device key");
  // Without a callback, OpenSSL takes the last argument as the passphrase.
  id->key = PEM_read_PrivateKey(f, nullptr, nullptr, const_cast<char*>("1234"));
  fclose(f);
  if (!id->cert || !id->key) throw std::runtime_error("cannot read the device identity");
  return id;
}

// The signature does not cover unsigned attributes, so it still verifies after the foreign token
// is added, while the token's imprint belongs to another signature. Only the first signer of each
// message is used.
std::vector<unsigned char> sign_with(const Identity& id, const std::string& data,
                                     const std::vector<unsigned char>& token_from) {
  BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  CMS_ContentInfo* cms = CMS_sign(id.cert, id.key, nullptr, in, CMS_DETACHED | CMS_BINARY);
  BIO_free(in);
  if (!cms) throw std::runtime_error("CMS_sign failed");
  if (!token_from.empty()) {
    const unsigned char* p = token_from.data();
    CMS_ContentInfo* other = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(token_from.size()));
    if (!other) throw std::runtime_error("cannot read the token source");
    CMS_SignerInfo* osi = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(other), 0);
    int at = CMS_unsigned_get_attr_by_NID(osi, NID_id_smime_aa_timeStampToken, -1);
    if (at < 0) throw std::runtime_error("no token in the source");
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    // The add1 call stores a copy, which is why the source message can be freed right after.
    CMS_unsigned_add1_attr(si, CMS_unsigned_get_attr(osi, at));
    CMS_ContentInfo_free(other);
  }
  unsigned char* der = nullptr;
  int n = i2d_CMS_ContentInfo(cms, &der);
  std::vector<unsigned char> out(der, der + n);
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  return out;
}

// Both arguments enter the command unquoted: options may hold several words, but dir must not
// contain spaces or shell characters.
std::string make_device(const std::string& dir, const std::string& options) {
  std::string out;
  int rc = run(std::string("bash ") + VEMO_SOURCE_DIR + "/scripts/make-device.sh " + dir + " 1234 " + options, &out);
  if (rc != 0) throw std::runtime_error("make-device failed: " + out);
  return dir;
}

// Each call logs in again and signs twice: first without a buffer to learn the length, then into a
// buffer one byte larger. The length reported by the second call decides what is kept.
std::function<std::vector<unsigned char>(const std::string&)> library_signer() {
  return [](const std::string& data) {
    if (LoginIn("", "1234") != 0) throw std::runtime_error("LoginIn failed");
    int len = 0;
    auto p = reinterpret_cast<const unsigned char*>(data.data());
    if (P7SignData(p, static_cast<int>(data.size()), nullptr, 0, nullptr, &len) != 0)
      throw std::runtime_error("P7SignData failed");
    std::vector<unsigned char> sig(static_cast<size_t>(len) + 1);
    int cap = len + 1;
    if (P7SignData(p, static_cast<int>(data.size()), nullptr, 0, sig.data(), &cap) != 0)
      throw std::runtime_error("P7SignData failed");
    sig.resize(static_cast<size_t>(cap));
    return sig;
  };
}

std::string temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kverify-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own buffer. The
  // folder is left for the caller to remove.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Offsets include the header, whatever its length. Three objects give the subsection "0 4" and
// /Size 4, since entry 0 is the head of the free list.
std::string pdf_of_objects(const std::vector<std::string>& objs, const std::string& header) {
  std::string out = header;
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    offs.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t x = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offs) {
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
  return out;
}

// These settings hold for the whole process, so call this before code that reads them. The device
// script runs after HOME is redirected and inherits it. Without a device, an existing VEMO_DEVICE
// is left as it is.
void use_private_home(const std::string& root, bool with_device) {
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("VEMO_REGISTRY", (root + "/registry").c_str(), 1);
  if (with_device) {
    make_device(root + "/dev");
    setenv("VEMO_DEVICE", (root + "/dev").c_str(), 1);
  }
  vw::SetMessageBoxHandler([](const vw::MessageBoxRecord&) { return vw::IDOK; });
}

// Standard error is joined to the output, though in a command list the redirection applies to the
// last command only. Answers -1 when the pipe cannot be opened, leaving out untouched, or when the
// shell did not exit normally.
int run(const std::string& cmd, std::string* out) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  int rc = pclose(p);
  if (out) *out = s;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A missing file gives no rows. An empty last column is not stored: "a", tab, "b", tab gives two
// columns, so callers must check the width.
std::vector<std::vector<std::string>> read_tsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream cols(line);
    std::vector<std::string> row;
    for (std::string col; std::getline(cols, col, '\t');) row.push_back(col);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Two valid signatures read "n=0 -> 0 (count 2), n=1 -> 0, n=2 -> 0".
std::string FileAnswers::text() const {
  std::string t = "n=0 -> " + std::to_string(all) + " (count " + std::to_string(count) + ")";
  for (size_t i = 0; i < each.size(); ++i) t += ", n=" + std::to_string(i + 1) + " -> " + std::to_string(each[i]);
  return t;
}

FileAnswers verify_each_signature(const std::string& path, const std::string& work, int most) {
  FileAnswers a;
  void* app = nullptr;
  // On failure the count stays -1, which verdict_disagreement reports as no signature found for a
  // file expected to be valid.
  if (PDF_Client_InitFile(&app) != 0) return a;
  if (PDF_Client_OpenFile(app, vw::Utf8ToUtf16(path).c_str(), vw::Utf8ToUtf16(work).c_str()) == 0) {
    // The call for all signatures comes first because the count it reports bounds the loop below.
    a.all = PDF_Client_Verify(app, 0, &a.count);
    for (int n = 1; n <= a.count && n <= most; ++n) {
      int c = -1;
      a.each.push_back(PDF_Client_Verify(app, n, &c));
    }
  } else {
    a.all = -99999;
  }
  PDF_Client_CloseFile(app);
  return a;
}

}  // namespace kvf
