// Two-phase signing through the control's methods: the page sets picture and certificate,
// prepares the shown document, reads the hash, has it signed outside (openssl cms for RSA, a
// signer on the soft device for SM2) and packs. The hash is checked against python's digest
// of the bytes the ByteRange covers; pdfsig (RSA) and the kernel (SM2) judge the packed seal.
#include <QLineEdit>
#include <QTest>
#include <QPushButton>

#include "orbisk/orbisk.h"
#include "method_env.h"

#include <fstream>
#include <map>
#include <memory>
#include "softdevice.h"

namespace {

namespace fs = std::filesystem;

// Runs the control in an offscreen host window on a four-page PDF and checks return codes, control
// state, recorded events and file bytes at each step. A test normally calls Show() first, because
// that sets file, the path which the helpers for annotations, digests, covered bytes, pdfsig and
// qpdf all read. Preparation comes from a keyword, a dialog or a click on the page; it rewrites
// the working copy and uses up the picture. The outside signers then turn the covered bytes (RSA)
// or the returned hash (SM2) into Base64 for Pdf_Pack.
struct TwoPhaseMethods : mt::MethodTest {
  std::string source;  // the user's file
  std::string file;    // the shown document: the control's working copy
  std::string picture;
  std::unique_ptr<vqt::ScriptedAnswerer> answers;
  std::unique_ptr<QWidget> host;
  // ctrl is bound to the object that control holds, so control must stay declared before it, and
  // ctrl must not be used once TearDown has cleared control.
  vcom::ComPtr<CTessarinCtrl> control = vcom::MakeObject<CTessarinCtrl>(nullptr);
  CTessarinCtrl& ctrl = *control;
  vcom::ComPtr<mt::EventLog> events = vcom::MakeObject<mt::EventLog>();

  void SetUp() override {
    mt::MethodTest::SetUp();
    source = dir + "/user.pdf";
    // SEALHERE stands once on page 2 and twice on page 4, and not at all on pages 1 and 3.
    mt::MakePdf(source, {{"Page one"}, {"Contract", "SEALHERE"}, {"Page three"}, {"SEALHERE", "SEALHERE"}});
    picture = mt::B64(ctl::Encode(ctl::RingSeal(160, 160, qRgb(255, 255, 255)), "PNG"));
    // The control in a page's host window, offscreen, as the script host embeds it.
    answers = std::make_unique<vqt::ScriptedAnswerer>();
    host = std::make_unique<QWidget>();
    host->resize(1000, 800);
    control->SetExtent(1000, 800);
    control->CreateControlWindow(host.get());
    host->show();
    // Lets Qt handle the pending show and layout events, so a test starts with a window that is
    // really up.
    QCoreApplication::processEvents();
    ctrl.Sinks().Advise(vcom::ComPtr<vcom::IDispatch>(events.get()));
  }
  void TearDown() override {
    // The control is released while the host window it was created in still exists; the other
    // order would let Qt destroy that window's children under a live control.
    control = nullptr;
    host.reset();
    answers.reset();
    mt::MethodTest::TearDown();
  }

  // The user's file opened by the document layer; the page indicator has run once.
  void Show() {
    // A failed ASSERT leaves only this helper, not the calling test, so file stays empty in that
    // case.
    ASSERT_EQ(ctrl.OpenDocumentFile(source), 0);
    // The timer handler is called directly, so the page count is there without waiting for a real
    // tick.
    ctrl.OnTimer(0);
    ASSERT_EQ(ctrl.m_pageCount, 4);
    file = ctrl.m_tmpPath;
  }

  // Answers the next modal dialog as a user: the edits named by id get their texts, then OK
  // (or Cancel) is pressed. The dialog's own title is recorded.
  std::unique_ptr<vqt::ModalAnswerer> AnswerDialog(std::map<QString, QString> texts, bool ok = true) {
    // The lambda captures texts and ok by value because it runs later, when the dialog is up and
    // this function has returned. Callers keep the returned object in a block around the one call
    // that opens the dialog.
    return std::make_unique<vqt::ModalAnswerer>(50, !ok, [this, texts, ok](QWidget* dialog) {
      // What is stored is the dialog's object name, which the tests compare with "264" and "268".
      seenDialogs.push_back(dialog->objectName().toStdString());
      // An id with no matching edit is skipped silently, so a wrong id shows up only in the values
      // checked afterwards.
      for (const auto& [id, text] : texts)
        if (auto* edit = dialog->findChild<QLineEdit*>(id)) edit->setText(text);
      // The button named "1" accepts the dialog. For a cancel nothing is pressed here; the
      // answerer was told through its second argument.
      if (ok)
        if (auto* button = dialog->findChild<QPushButton*>("1")) button->click();
    });
  }
  // Grows over a whole test and is not cleared between dialogs: one cancelled and one accepted
  // paging dialog leave "268" twice.
  std::vector<std::string> seenDialogs;

  // Per page of the shown file: the number of annotations, "S" added where the signature is.
  std::string AnnotsPerPage() {
    const std::string script = dir + "/annots.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python starts. /Annots may be an inline array or a reference to one, and the script
    // takes both. "0 1S 1 1" plus a newline means no annotation on page 1, one on each other page,
    // and the signature on page 2.
    std::ofstream(script) << R"PY(
import json, subprocess, sys
d = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", sys.argv[1]],
                              capture_output=True, check=True).stdout)
objs = d["qpdf"][1]
def value(ref):
    return objs["obj:" + ref]["value"]
out = []
for p in d["pages"]:
    a = value(p["object"]).get("/Annots", [])
    a = value(a) if isinstance(a, str) else a
    sig = any(value(r).get("/FT") == "/Sig" for r in a)
    out.append(str(len(a)) + ("S" if sig else ""))
print(*out)
)PY";
    return ctl::Run("python3 '" + script + "' '" + file + "' 2>&1");
  }

  // A left click in the middle of the shown page, through the control's window.
  void ClickOnPage() {
    QWidget* window = ctrl.ControlWindow();
    ASSERT_NE(window, nullptr);
    // m_pageRect holds left, top, right, bottom: {100, 50, 700, 750} gives the point (400, 400).
    const QPoint centre((ctrl.m_pageRect[0] + ctrl.m_pageRect[2]) / 2, (ctrl.m_pageRect[1] + ctrl.m_pageRect[3]) / 2);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    // Events posted by the click are handled before returning, so callers can check the file and
    // the event log at once.
    QCoreApplication::processEvents();
  }

  std::string CertB64(const std::string& id) { return mt::B64(testdev::cert_der(device + "/certs/" + id + "/cert.pem")); }

  // The covered bytes of the file's last signature, and python's digest of them.
  std::string Covered() {
    const auto bytes = testdev::read_file(file);
    const std::string text(bytes.begin(), bytes.end());
    // The four numbers are offset, length, offset, length, and the gap between the two runs holds
    // the signature itself. With [0 1000 5000 300] the output is bytes 0 to 999 followed by 5000
    // to 5299, 1300 bytes in all.
    const auto br = mt::LastByteRange(text);
    EXPECT_EQ(br.size(), 4u);
    const std::string out = dir + "/covered.bin";
    testdev::write_text(out, text.substr(br[0], br[1]) + text.substr(br[2], br[3]));
    return out;
  }
  std::string PythonDigest(const char* algorithm) {
    // Finds the last ByteRange with its own pattern rather than through mt::LastByteRange, so the
    // two readings are independent. It writes without a trailing newline because the tests compare
    // the text with the control's hash exactly.
    return ctl::Run("python3 -c \"import hashlib,base64,re,sys; d=open(sys.argv[1],'rb').read(); "
                    "b=[int(x) for x in re.findall(rb'/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)', d)[-1]]; "
                    "c=d[b[0]:b[0]+b[1]]+d[b[2]:b[2]+b[3]]; "
                    "sys.stdout.write(base64.b64encode(hashlib.new('" +
                    std::string(algorithm) + "', c).digest()).decode())\" '" + file + "'");
  }
  // openssl cms as the outside RSA signer, with the device's RSA key.
  std::string OpensslSign(const std::string& data) {
    const std::string key = device + "/certs/rsa-signer/";
    const std::string sig = dir + "/sig.der";
    // -binary keeps openssl from converting line ends, which would change the digest of the PDF
    // bytes. The content is left out of the signature, so it can only be checked against the
    // file's own covered bytes.
    ctl::Run("openssl cms -sign -binary -md sha256 -outform DER -in '" + data + "' -signer '" + key +
             "cert.pem' -inkey '" + key + "key.p8' -passin pass:" + testdev::kPin + " -out '" + sig + "' 2>&1");
    return mt::B64(testdev::read_file(sig));
  }
  // The outside SM2 signer: the device's SM2 key making a GM/T 0010 SignedData over the
  // digest the control handed out.
  std::string Sm2Sign(const std::string& hash) {
    namespace sd = vemo::softdev;
    sd::Device dev;
    EXPECT_EQ(dev.open(device), 0);
    EXPECT_EQ(dev.login(testdev::kPin), 0);
    const sd::Certificate* cert = dev.find_cert("sm2-signer");
    EXPECT_NE(cert, nullptr);
    sd::Bytes digest, signedData;
    EXPECT_TRUE(sd::unbase64(hash, digest));
    // EXPECT_NE does not end the function, so a missing certificate has to leave here before it is
    // dereferenced. The empty text returned is one Pdf_Pack refuses with -1000.
    if (!cert) return {};
    EXPECT_EQ(sd::make_signed_data(dev.key("sm2-signer"), cert->cert.get(), digest, sd::SignOptions{}, signedData), 0);
    return mt::B64(signedData);
  }
  std::string Pdfsig() { return ctl::Run("pdfsig '" + file + "' 2>&1"); }
  // The exit status is appended to the output so that callers can look for "rc=0" in the same text
  // they print on failure.
  std::string Qpdf() { return ctl::Run("qpdf --check '" + file + "' 2>&1; echo rc=$?"); }
};

TEST_F(TwoPhaseMethods, PictureAndCertificateStates) {
  Show();
  struct Case {
    const char* what;
    std::string stamp, cert;
    int result;
    const char* type;
    bool certKept;
  };
  const std::string rsa = CertB64("rsa-signer"), sm2 = CertB64("sm2-signer");
  const Case cases[] = {
      {"SM2 certificate", picture, sm2, 0, "SM2", true},
      {"RSA certificate", picture, rsa, 0, "RSA", true},
      {"no certificate after one: the older one is not kept", picture, "", 0, "RSA", false},
      {"not a certificate", picture, mt::B64(std::string("no certificate at all")), -3010, "RSA", false},
  };
  for (const Case& c : cases) {
    // Seeds a recognisable old certificate and type before each case, so a value that merely
    // survived the call cannot pass for one the call set.
    ctrl.m_orgSignCert = {1, 2, 3};
    ctrl.m_orgSignCertType = "old";
    EXPECT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {c.stamp, c.cert})), c.result) << c.what;
    EXPECT_EQ(ctrl.m_orgSignCertType, c.type) << c.what;
    EXPECT_EQ(!ctrl.m_orgSignCert.empty(), c.certKept) << c.what;
    if (c.certKept) {
      EXPECT_EQ(mt::B64(ctrl.m_orgSignCert), c.cert) << c.what;
    }
    // The picture is set in every case, prepared as the kernel places it.
    EXPECT_EQ(std::string(ctrl.m_sealPic.begin(), ctrl.m_sealPic.begin() + 3), "GIF") << c.what;
    EXPECT_FALSE(ctrl.m_sealPicGif.empty()) << c.what;
  }
  // With -3010 the picture is set, and the click placement can still be armed with it.
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalSignPdf")), 0);
  EXPECT_EQ(ctrl.m_bSealPending, 1);
  EXPECT_EQ(ctrl.m_bTwoPhase, 1);
  EXPECT_TRUE(ctrl.m_hSealCursor.has_value());

  // An empty picture text changes nothing.
  const auto pic = ctrl.m_sealPic;
  EXPECT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {std::string(), rsa})), -1000);
  EXPECT_EQ(ctrl.m_sealPic, pic);
  EXPECT_EQ(ctrl.m_orgSignCertType, "RSA");
  // This is the telling check: a valid RSA certificate was passed along, and it still was not
  // stored because the picture was empty.
  EXPECT_TRUE(ctrl.m_orgSignCert.empty());
}

TEST_F(TwoPhaseMethods, PreparationsRefuseWithoutDocumentOrPicture) {
  // Neither document nor picture is there, and the answer is the one for the missing document;
  // this method tests the two in the opposite order from the keyword one.
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalSignPdf")), -1001);
  // An empty keyword is refused ahead of both other checks.
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {std::string(), 1, 0})), -1000);
  // The keyword preparation tests the picture before the document.
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {mt::B64("SEALHERE"), 1, 0})), -2004);
  Show();
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalSignPdf")), -2004);
  EXPECT_EQ(ctrl.m_bSealPending, 0);
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {mt::B64("SEALHERE"), 1, 0})), -2004);
  // A keyword longer than the kernel's room is refused whole, not cut.
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("rsa-signer")})), 0);
  const auto before = testdev::read_file(file);
  std::string longKeyword;
  for (int i = 0; i < 256; ++i) longKeyword += "章";  // 512 GB18030 bytes
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {mt::B64(longKeyword), 1, 0})), -1000);
  // A single character is no complete Base64 group, so this is a decoding failure with its own
  // code, apart from the -1000 for an empty or overlong keyword.
  EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {std::string("A"), 1, 0})), -1017);
  EXPECT_EQ(testdev::read_file(file), before);
  EXPECT_TRUE(events->events.empty());
}

TEST_F(TwoPhaseMethods, KeywordPreparedSignedOutsideWithOpensslAndPacked) {
  Show();
  const auto original = testdev::read_file(file);
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("rsa-signer")})), 0);
  ASSERT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {mt::B64("SEALHERE"), 1, 1})), 0);
  // Event 5 is PdfGetOrgSignPdfHashEvent, which tells the page that the hash can be asked for.
  ASSERT_EQ(events->Count(5), 1);
  EXPECT_EQ(events->events.back().second, 0u) << "the event carries no argument";
  EXPECT_EQ(ctrl.m_bModified, 1);
  EXPECT_EQ(ctrl.m_bOpen, 1);
  EXPECT_TRUE(ctrl.m_sealPic.empty()) << "the picture is consumed";
  EXPECT_NE(testdev::read_file(file), original);
  EXPECT_NE(Qpdf().find("rc=0"), std::string::npos) << Qpdf();

  const std::string hash = Text(Call(ctrl, "Pdf_GetOriginalSignPdfHash"));
  ASSERT_FALSE(hash.empty());
  EXPECT_EQ(hash, PythonDigest("sha256"));

  // A signature over other bytes is refused; the prepared file stays as it was and shown.
  const auto prepared = testdev::read_file(file);
  testdev::write_text(dir + "/other.bin", "other bytes");
  // The signature is well formed and made with the right key; only the signed bytes differ.
  EXPECT_EQ(Long(Call(ctrl, "Pdf_Pack", {OpensslSign(dir + "/other.bin")})), -1);
  EXPECT_EQ(testdev::read_file(file), prepared);
  EXPECT_EQ(ctrl.m_bOpen, 1);
  EXPECT_EQ(WIN_IsClose(ctrl.m_app), 0);
  EXPECT_EQ(Long(Call(ctrl, "Pdf_Pack", {std::string()})), -1000) << "no signature is no success";
  EXPECT_EQ(testdev::read_file(file), prepared);

  // The refused attempts did not use up the preparation, so the right signature still goes into
  // the same prepared file.
  ASSERT_EQ(Long(Call(ctrl, "Pdf_Pack", {OpensslSign(Covered())})), 0);
  const std::string verdict = Pdfsig();
  EXPECT_NE(verdict.find("Signature is Valid"), std::string::npos) << verdict;
  EXPECT_NE(Qpdf().find("rc=0"), std::string::npos) << Qpdf();
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(ctrl.m_app, 0, &count), 0);
  EXPECT_EQ(count, 1);

  // Nothing is prepared any more: a second pack is refused and the packed document stays
  // shown, changed and unharmed.
  const auto packed = testdev::read_file(file);
  // The signature is made afresh over the covered bytes; -1 comes from there being no preparation
  // left. After Pdf_Close the same call answers -2 instead, for no open document.
  EXPECT_EQ(Long(Call(ctrl, "Pdf_Pack", {OpensslSign(Covered())})), -1);
  EXPECT_EQ(ctrl.m_bOpen, 1);
  EXPECT_EQ(WIN_IsClose(ctrl.m_app), 0);
  EXPECT_EQ(ctrl.m_bModified, 1);
  EXPECT_EQ(testdev::read_file(file), packed);
  ASSERT_EQ(Long(Call(ctrl, "Pdf_Close")), 0);
  EXPECT_EQ(Long(Call(ctrl, "Pdf_Pack", {OpensslSign(Covered())})), -2);
}

TEST_F(TwoPhaseMethods, Sm2KeywordSignedByTheDevicesSignerAndAcceptedByTheKernel) {
  Show();
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("sm2-signer")})), 0);
  ASSERT_EQ(ctrl.m_orgSignCertType, "SM2");
  ASSERT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {mt::B64("SEALHERE"), -1, 0})), 0);
  const std::string hash = Text(Call(ctrl, "Pdf_GetOriginalSignPdfHash"));
  ASSERT_FALSE(hash.empty());
  // The certificate's type selects the digest: SM3 here, SHA-256 with the RSA certificate. It runs
  // over the covered bytes alone, with nothing put before them.
  EXPECT_EQ(hash, PythonDigest("sm3"));

  // Unlike the openssl signer, this one is given the control's hash and never sees the file.
  ASSERT_EQ(Long(Call(ctrl, "Pdf_Pack", {Sm2Sign(hash)})), 0);
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(ctrl.m_app, 0, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_NE(Qpdf().find("rc=0"), std::string::npos) << Qpdf();
}

TEST_F(TwoPhaseMethods, KeywordNotPreparedStillSignalsButLeavesTheDocumentUnmodified) {
  Show();
  const auto original = testdev::read_file(file);
  struct Case {
    const char* what;
    std::string keyword;
    int searchType, result;
  } cases[] = {
      {"search type 0", "SEALHERE", 0, -2014},
      {"keyword not in the document", "NOWHERE", 1, -2007},
  };
  for (const Case& c : cases) {
    // The picture is set again in each pass because a failed keyword preparation uses it up too.
    ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("rsa-signer")})), 0);
    events->events.clear();
    EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalKeywordSignPdf", {mt::B64(c.keyword), c.searchType, 0})), c.result)
        << c.what;
    // The event comes on failure as well, so a page must go by the return value, not by the event,
    // to know whether a hash is ready.
    EXPECT_EQ(events->Count(5), 1) << c.what;
    EXPECT_EQ(ctrl.m_bModified, 0) << c.what;
    EXPECT_TRUE(ctrl.m_sealPic.empty()) << c.what;
    EXPECT_EQ(ctrl.m_bOpen, 1) << c.what;
    EXPECT_EQ(testdev::read_file(file), original) << c.what;
  }
}

TEST_F(TwoPhaseMethods, BatchDialogArmsAClickPlacementOverItsPageRange) {
  Show();
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("rsa-signer")})), 0);
  {
    // The block ends this answerer before the next one is made, so the second dialog is not
    // cancelled as well.
    auto cancel = AnswerDialog({}, false);
    EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalBatchSignPdf")), -2024);
  }
  EXPECT_EQ(seenDialogs, std::vector<std::string>{"264"});
  EXPECT_EQ(ctrl.m_bSealPending, 0);
  EXPECT_EQ(ctrl.m_bBatchByClick, 0);
  {
    // Edit 229 is the first page of the range, 224 the last and 223 the page that gets the
    // signature, as the checks below show.
    auto accept = AnswerDialog({{"229", "2"}, {"224", "4"}, {"223", "3"}});
    EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalBatchSignPdf")), 0);
  }
  EXPECT_EQ(ctrl.m_bSealPending, 1);
  EXPECT_EQ(ctrl.m_bTwoPhase, 1);
  EXPECT_EQ(ctrl.m_bBatchByClick, 1);
  EXPECT_EQ(ctrl.m_batchStartPage, 2);
  EXPECT_EQ(ctrl.m_batchEndPage, 4);
  EXPECT_EQ(ctrl.m_batchRefPage, 3);
  EXPECT_TRUE(ctrl.m_hSealCursor.has_value());
  EXPECT_TRUE(events->events.empty()) << "the click prepares, not the arming";
}

TEST_F(TwoPhaseMethods, PagingPreparedThroughItsDialogSignedOutsideAndPacked) {
  Show();
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("rsa-signer")})), 0);
  {
    auto cancel = AnswerDialog({}, false);
    EXPECT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalPagingSignPdf")), -2024);
  }
  EXPECT_TRUE(events->events.empty());
  // A retry after a cancel therefore needs no new Pdf_SetStampPicAndCert call, unlike one after a
  // failed keyword search.
  EXPECT_FALSE(ctrl.m_sealPic.empty()) << "a cancelled dialog keeps the picture";
  {
    auto accept = AnswerDialog({{"229", "2"}, {"224", "4"}});
    ASSERT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalPagingSignPdf")), 0);
  }
  EXPECT_EQ(seenDialogs, (std::vector<std::string>{"268", "268"}));
  EXPECT_EQ(events->Count(5), 1);
  EXPECT_EQ(ctrl.m_bModified, 1);
  EXPECT_TRUE(ctrl.m_sealPic.empty());
  const std::string hash = Text(Call(ctrl, "Pdf_GetOriginalSignPdfHash"));
  EXPECT_EQ(hash, PythonDigest("sha256"));
  ASSERT_EQ(Long(Call(ctrl, "Pdf_Pack", {OpensslSign(Covered())})), 0);
  const std::string verdict = Pdfsig();
  EXPECT_NE(verdict.find("Signature is Valid"), std::string::npos) << verdict;
  EXPECT_NE(Qpdf().find("rc=0"), std::string::npos) << Qpdf();
  // One piece of the seal on each page of the range, none elsewhere.
  const std::string pages = AnnotsPerPage();
  // For the range 2 to 4 the signature sits on the range's first page; pages 3 and 4 carry a plain
  // annotation each.
  EXPECT_EQ(pages, "0 1S 1 1\n");
}

TEST_F(TwoPhaseMethods, ClickPreparesTheArmedSealSignedOutsideAndPacked) {
  Show();
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("rsa-signer")})), 0);
  ASSERT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalSignPdf")), 0);
  // Read after arming, so the difference found below can only come from the click.
  const auto before = testdev::read_file(file);
  ClickOnPage();
  EXPECT_NE(testdev::read_file(file), before) << "the click prepared the working copy";
  EXPECT_EQ(events->Count(2), 1) << "PdfSignedEvent";
  EXPECT_EQ(events->Count(5), 1) << "PdfGetOrgSignPdfHashEvent";
  EXPECT_EQ(ctrl.m_bTwoPhase, 0);
  EXPECT_EQ(ctrl.m_bSealPending, 0);
  EXPECT_EQ(ctrl.m_bModified, 1);
  // The document has just been opened, so the page clicked is page 1, and it alone is touched.
  EXPECT_EQ(AnnotsPerPage(), "1S 0 0 0\n");

  const std::string hash = Text(Call(ctrl, "Pdf_GetOriginalSignPdfHash"));
  EXPECT_EQ(hash, PythonDigest("sha256"));
  ASSERT_EQ(Long(Call(ctrl, "Pdf_Pack", {OpensslSign(Covered())})), 0);
  const std::string verdict = Pdfsig();
  EXPECT_NE(verdict.find("Signature is Valid"), std::string::npos) << verdict;
  EXPECT_NE(Qpdf().find("rc=0"), std::string::npos) << Qpdf();
  // The user's own file is not the one signed.
  EXPECT_EQ(mt::LastByteRange(testdev::text(testdev::read_file(source))).size(), 0u);
  // Saves a picture of the window for viewing by hand when the variable names a folder; the test's
  // result does not depend on it.
  if (const char* keep = std::getenv("VEMO_KEEP_TEST_DIR")) {
    ctrl.ControlWindow()->grab().save(QString::fromStdString(std::string(keep) + "/twophase-click.png"));
  }
}

TEST_F(TwoPhaseMethods, BatchClickPutsPicturesOnTheRangeAndTheSignatureOnItsPage) {
  Show();
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetStampPicAndCert", {picture, CertB64("sm2-signer")})), 0);
  {
    auto accept = AnswerDialog({{"229", "2"}, {"224", "4"}, {"223", "3"}});
    ASSERT_EQ(Long(Call(ctrl, "Pdf_GenerateOriginalBatchSignPdf")), 0);
  }
  ClickOnPage();
  EXPECT_EQ(events->Count(5), 1);
  EXPECT_EQ(ctrl.m_bBatchByClick, 0);
  // The click lands on page 1, outside the range, and leaves nothing there: pages 2 to 4 get the
  // picture, and the signature goes on reference page 3.
  EXPECT_EQ(AnnotsPerPage(), "0 1 1S 1\n");
  const std::string hash = Text(Call(ctrl, "Pdf_GetOriginalSignPdfHash"));
  EXPECT_EQ(hash, PythonDigest("sm3"));
  ASSERT_EQ(Long(Call(ctrl, "Pdf_Pack", {Sm2Sign(hash)})), 0);
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(ctrl.m_app, 0, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_NE(Qpdf().find("rc=0"), std::string::npos) << Qpdf();
}

TEST_F(TwoPhaseMethods, HashQueryFailureGivesEmptyText) {
  // Makes the hash query fail with 4609. The method hands no error code to the page, only empty
  // text, so a caller has to test for that before signing.
  setenv("VEMO_CRYPTANE_FAULTS", "GetOriginalSignPdfHash=4609", 1);
  EXPECT_EQ(Text(Call(ctrl, "Pdf_GetOriginalSignPdfHash")), "");
}

}  // namespace
