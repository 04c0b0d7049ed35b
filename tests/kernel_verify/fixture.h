// Test documents for signature checking: a small PDF with signature fields, and an outside
// signer (OpenSSL CMS) that appends signed or unsigned incremental updates, optionally with
// the faults a forger would try.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <set>
#include <string>

namespace kvf {

// A key and a self-signed certificate, also written as PKCS#12 (password "pw") and PEM files.
struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string p12_path;
  std::string cert_pem_path;
  std::string key_pem_path;
  ~Identity();
};
// days_from/days_to: validity relative to now.
// extra_ou: that many further OU entries (to make a very long subject).
std::unique_ptr<Identity> make_identity(const std::string& cn, const std::string& dir, int days_from = -1,
                                        int days_to = 365, int extra_ou = 0);

// A one-page document (unless `pages` says more) with two empty signature fields: object 4
// "Sig1" and object 6 "Sig2" on page 1 (object 3); object 5 is the page content.
std::string base_pdf(int pages = 1);

// The widget body of the fixture's fields, without "<<" and ">>".
std::string widget_body(int num);

struct Update {
  std::map<int, std::string> objects;  // object number -> body ("<< ... >>" or with a stream)
  int sign_widget = 0;                 // widget object to sign, 0 for an unsigned update
  std::string widget;                  // its body without V and AP, default widget_body(sign_widget)
  // The signed widget's appearance: drawn, none at all (no AP), or an empty N stream
  // without Resources, as invisible signatures of other signers come.
  enum class Look { kDrawn, kNone, kEmptyStream } look = Look::kDrawn;
  std::string m = "D:20260101120000+08'00'";
  int reserve = 8192;                  // bytes reserved for the signature
  // Signs the covered bytes instead of `id` (e.g. the certificate library); DER PKCS#7.
  std::function<std::vector<unsigned char>(const std::string&)> sign;
  // Faults.
  int64_t range_start = 0;    // first range starts here instead of 0
  bool gap_elsewhere = false; // the signature sits in another string; the real Contents is covered
};

// Appends one incremental update (classic cross-reference table with Prev). With
// sign_widget set, the signature is made over the ranges by `id` (SHA-256, CMS detached).
std::string append_update(const std::string& pdf, const Update& u, const Identity* id);

// A content-only update that rewrites object 5.
std::string append_content_change(const std::string& pdf, const std::string& text);

// Outside check of a detached CMS over data (signature only; the self-signed chain is not
// judged): 0 valid, 1 not.
int openssl_verify_data(const unsigned char* data, int length, const unsigned char* p7, int p7Length);
int openssl_verify_file(const char* path, const unsigned char* p7, int p7Length);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Makes a soft certificate device with the project's script (PIN "1234"); extra options as
// the script takes them. Returns the folder.
std::string make_device(const std::string& dir, const std::string& options = "");
// A device's certificate and key (the key is decrypted with PIN "1234").
std::unique_ptr<Identity> device_identity(const std::string& device, const std::string& cert_id = "rsa-signer");
// Signs with OpenSSL as `id`; with `token_from` non-empty, the time-stamp token of that
// PKCS#7 (made over another signature) is copied into the new one's unsigned attributes.
std::vector<unsigned char> sign_with(const Identity& id, const std::string& data,
                                     const std::vector<unsigned char>& token_from = {});

// A signer that has the certificate library sign (after LoginIn with PIN "1234").
std::function<std::vector<unsigned char>(const std::string&)> library_signer();

// A classic PDF file of `objs` (object i + 1 is objs[i], object 1 the catalog) with its one
// cross-reference table and trailer.
std::string pdf_of_objects(const std::vector<std::string>& objs, const std::string& header = "%PDF-1.7\n");

// A fresh private folder for one test.
std::string temp_dir();
// Points HOME, the XDG folders and the registry store into `root` (a private folder) and answers
// the kernel's message boxes with OK; with a device, also makes a certificate device in
// root/dev (PIN "1234") and names it in VEMO_DEVICE.
void use_private_home(const std::string& root, bool with_device);
// Runs a shell command, returns its exit code and output.
int run(const std::string& cmd, std::string* out = nullptr);

// The number in group 1 of the last match of pattern in s; -1 when there is none.
long long last_int(const std::string& s, const std::string& pattern);
// Upper-case hexadecimal digits of b, as a Contents string holds them.
std::string hex(const std::vector<unsigned char>& b);

// The rows of a tab-separated table under its header line, each split into its columns
// (empty lines skipped).
std::vector<std::vector<std::string>> read_tsv(const std::string& path);

// What PDF_Client_Verify answers for a file opened through PDF_Client_OpenFile (its working
// copy at `work`): all signatures together (n = 0, with the count it reports), then each of the
// first `most` signatures on its own. `all` is -99999 when the file does not open.
struct FileAnswers {
  int all = 0;
  int count = -1;
  std::vector<int> each;
  std::string text() const;
};
FileAnswers verify_each_signature(const std::string& path, const std::string& work, int most);

// Defined in fixture_verdicts.cpp (the kverify_fixture library only).
// A table of signed files with the verdict each must get: a folder holding the files and an
// EXPECTED.tsv of file, verdict ("valid" or "refused") and what the file is.
struct VerdictRow {
  std::string file;
  std::string expected;
  std::string what;
};
std::vector<VerdictRow> read_verdict_rows(const std::string& dir);

// Why the answers disagree with a verdict; empty when they agree. A valid file has signatures
// and every one verifies; a refused one is refused all together with -2008, and so is at least
// one signature on its own.
std::string verdict_disagreement(const std::string& expected, const FileAnswers& a);

// The change analysis after the first signature of `path` (the revision its ByteRange ends) up
// to the end of the file: its reason, empty when nothing is changed after it.
std::string first_change_reason(const std::string& path);

// Every row of the table in `dir` opened in the kernel (working copies in `work_dir`) and its
// signatures checked by PDF_Client_Verify, one by one and all together; a refusal must name
// the revision it refused. Each row's answers and reason are printed. Answers what is wrong,
// empty when nothing is: the rows that disagree and are not in `still_disagree`, and those
// listed there that agree now.
std::string check_verdict_table(const std::string& dir, const std::vector<VerdictRow>& rows, const std::string& work_dir,
                                const std::set<std::string>& still_disagree);

}  // namespace kvf
