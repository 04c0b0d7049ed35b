// Seal pictures drawn from a text: FileGetSignContentPic hands the page the picture, the
// chosen certificate and seal as JSON (python reads it); FileSignContentByCoordinate seals a
// file with such a picture, judged by qpdf, pdfsig and the field's /Rect.
#include <sstream>

#include "file_methods_env.h"
#include "methods/DispatchTable.h"
#include "methods/MethodCall.h"
#include "orbisk/orbisk.h"

namespace {

namespace fs = std::filesystem;
using tessarin::Arg;
using tessarin::Value;

// The name must be in the method table, because its dispid is read straight after the check. A
// method's own failure doesn't show in `hr`, which stays kS_OK; it comes back in the value.
Value Call(CTessarinCtrl& ctrl, const char* name, std::vector<Arg> args) {
  const tessarin::MethodDesc* m = tessarin::FindMethod(name);
  EXPECT_NE(m, nullptr) << name;
  const tessarin::CallResult r = tessarin::CallMethod(ctrl, m->dispid, args);
  EXPECT_EQ(r.hr, tessarin::kS_OK) << name;
  return r.value;
}
std::int32_t Long(const Value& v) { return std::holds_alternative<std::int32_t>(v) ? std::get<std::int32_t>(v) : -99999; }
std::string Text(const Value& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<none>"; }

// Reading stops at the first word that isn't a number, so an error message from a tool gives too
// few numbers and fails the caller's size check.
std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

// The control belongs to the fixture, so its settings and last text carry over from one call to
// the next within a test. Several tests below rely on that.
struct SignContent : fm::FileMethods {
  CTessarinCtrl ctrl;

  // An empty path goes in as an empty argument. The result is the method's own code, 0 on success.
  int Seal(const std::string& in, const std::string& out, const std::string& json, int page = 1, float x = 300,
           float y = 400) {
    return Long(Call(ctrl, "FileSignContentByCoordinate",
                     {in.empty() ? std::string() : fm::B64(in), out.empty() ? std::string() : fm::B64(out), page, x, y,
                      json}));
  }
  // Page 2 of a PDF as mutool draws it (raw pixels).
  std::string Render(const std::string& pdf) {
    // The raw pixel format lets two renderings be compared byte for byte.
    const std::string png = pdf + ".pnm";
    ctl::Run("mutool draw -q -r 36 -o '" + png + "' '" + pdf + "' 2 2>&1");
    // A person's look at the seal: VEMO_KEEP_TEST_DIR=folder keeps a picture of each page.
    if (const char* keep = std::getenv("VEMO_KEEP_TEST_DIR"))
      ctl::Run("mutool draw -q -r 96 -o '" + std::string(keep) + "/" + fs::path(pdf).stem().string() + ".png' '" + pdf +
               "' 2 2>&1");
    const auto b = testdev::read_file(png);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(SignContent, SealsTheDefaultRecordIntoAFileCentredOnThePoint) {
  const std::string in = Pdf("in.pdf", 2);
  // The input is read-only, so sealing has to work on a copy. Its bytes and mode are both checked
  // afterwards.
  ASSERT_EQ(chmod(in.c_str(), 0444), 0);
  const auto original = testdev::read_file(in);
  const std::string out = dir + "/out.pdf";

  ASSERT_EQ(Seal(in, out, R"({"version":"1.0"})", 2, 300, 400), 0);
  const fm::Checked c = fm::Check(out);
  EXPECT_TRUE(c.qpdfOk);
  EXPECT_EQ(c.valid, 1) << c.pdfsig;
  EXPECT_EQ(testdev::read_file(in), original);
  EXPECT_EQ(fm::Mode(in), 0444u);
  EXPECT_TRUE(fm::WorkingFiles().empty());
  // Reads the rectangle from the file's objects rather than from the control. The script prints
  // four numbers for each signature field it finds, so a size of 4 also means there is exactly
  // one.
  const auto rect = Numbers(ctl::Run("python3 -c \"import json,subprocess,sys; d=json.loads(subprocess.run(['qpdf','--json=2','--json-key=qpdf',sys.argv[1]],capture_output=True).stdout); "
                                     "print(*[float(x) for v in d['qpdf'][1].values() for w in [v.get('value') if isinstance(v,dict) else None] if isinstance(w,dict) and w.get('/FT')=='/Sig' for x in w['/Rect']])\" '" +
                                     out + "'"));
  ASSERT_EQ(rect.size(), 4u);
  // The centre is the mean of opposite edges: a rectangle from 250 to 350 across has its centre at
  // 300. Half a point is allowed for rounding.
  EXPECT_NEAR((rect[0] + rect[2]) / 2, 300, 0.5);
  EXPECT_NEAR((rect[1] + rect[3]) / 2, 400, 0.5);

  // The record's defaults draw what an explicit record with the same values draws (mutool's
  // rendering of the sealed page), and another text draws something else.
  const std::string explicitOut = dir + "/explicit.pdf", otherOut = dir + "/other.pdf";
  ASSERT_EQ(Seal(in, explicitOut,
                 R"({"signContent":"同意","fontSize":24,"colorType":0,"frameThick":1,"strFont":"宋体","bFrame":0,"fontSpace":3,"fontThickType":0,"nArrangement":1})",
                 2, 300, 400),
            0);
  ASSERT_EQ(Seal(in, otherOut, R"({"signContent":"不同意"})", 2, 300, 400), 0);
  const std::string shown = Render(out), same = Render(explicitOut), other = Render(otherOut);
  // Two failed renderings would both be empty and so equal. The size check keeps that from passing
  // as a match.
  EXPECT_GT(shown.size(), 1000u);
  // The comparison is wrapped in EXPECT_TRUE so that a failure prints the short message and not
  // the pixels.
  EXPECT_TRUE(shown == same) << "defaults differ from the explicit record";
  EXPECT_FALSE(shown == other) << "the text makes no difference";
}

TEST_F(SignContent, RefusedRecordsTouchNoFile) {
  const std::string in = Pdf("in.pdf");
  const std::string out = dir + "/out.pdf";
  // Eleven of these characters take 22 bytes in the legacy code page and ten take 20, though in
  // UTF-8 they take 33 and 30. The limit is thus counted in legacy bytes: ten pass at the end of
  // this test, eleven are refused.
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "同";
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "同";
  // The first two rows also fix an order: an empty path gives -1000 even though "{}" alone gives
  // -1015. The number rows sit just outside what is accepted: 9 and 41 for fontSize, 0 and 6 for
  // nArrangement, of which 1 and 5 are accepted in other calls.
  struct Case {
    std::string in, out, json;
    int result;
    const char* record;
  } cases[] = {
      {"", out, "{}", -1000, "inputFileNameBase64 is empty"},
      {in, "", "{}", -1000, "outputFileNameBase64 is empty"},
      {in, out, "{}", -1015, "parse doc permition failed, jsonData is : {}"},
      {"A", out, R"({"version":"1.0"})", -1017, "inputFileNameBase64 is not base64"},
      {in, "A", R"({"version":"1.0"})", -1017, "outputFileNameBase64 is not base64"},
      {in, out, "not json", -1015, "parse doc permition failed, jsonData is : not json"},
      {in, out, R"({"signContent":")" + eleven + R"("})", -1000, "signContent length error"},
      {in, out, R"({"signContent":""})", -1000, "signContent length error"},
      {in, out, R"({"fontSize":9})", -1000, "fontSize error"},
      {in, out, R"({"fontSize":41})", -1000, "fontSize error"},
      {in, out, R"({"nArrangement":0})", -1000, "nArrangement error"},
      {in, out, R"({"nArrangement":6})", -1000, "nArrangement error"},
  };
  const std::string log = vemo_log_get_path();
  for (const Case& c : cases) {
    const auto before = testdev::read_file(log).size();
    // "A" must reach the method undecoded to count as bad Base64. Real paths are encoded first.
    const std::string inText = c.in.empty() || c.in == "A" ? c.in : fm::B64(c.in);
    const std::string outText = c.out.empty() || c.out == "A" ? c.out : fm::B64(c.out);
    EXPECT_EQ(Long(Call(ctrl, "FileSignContentByCoordinate", {inText, outText, 1, 300.0f, 400.0f, c.json})), c.result)
        << c.json;
    const auto bytes = testdev::read_file(log);
    // Looks only at what this row added to the log, since several rows expect the same words and
    // an earlier one could otherwise satisfy a later check.
    EXPECT_NE(std::string(bytes.begin() + static_cast<long>(before), bytes.end()).find(c.record), std::string::npos)
        << c.record;
    EXPECT_FALSE(fs::exists(out)) << c.json;
    EXPECT_TRUE(fm::WorkingFiles().empty()) << c.json;
  }
  // The counter covers all the rows together: every refusal comes before the certificate choice.
  EXPECT_EQ(chooser.calls, 0) << "no certificate was asked for";
  EXPECT_TRUE(boxes.empty());
  // Ten Chinese characters are twenty bytes of the legacy code page: accepted.
  EXPECT_EQ(Seal(in, out, R"({"signContent":")" + ten + R"(","nArrangement":5})"), 0);
  EXPECT_EQ(fm::Check(out).valid, 1);
}

TEST_F(SignContent, ContentPictureFailuresShowTheirBoxAndLeaveNothing) {
  const std::string in = Pdf("in.pdf");
  const std::string out = dir + "/out.pdf";
  struct Case {
    const char* fault;
    int result;
    const char* box;  // null: nothing shown
  } cases[] = {
      {"GetContentPicture=17", 17, nullptr},
      {"GetContentPicture=20", 20, nullptr},
      {"GetContentPicture=-3008", -3008, "时间戳签名失败，请检查您的网络！"},
      {"GetContentPicture=-3010", -3010, "提取证书信息错误"},
  };
  for (const Case& c : cases) {
    // Boxes pile up over the rows, so they are cleared to let the comparison below demand exactly
    // one box with exactly this text.
    boxes.clear();
    setenv("VEMO_CRYPTANE_FAULTS", c.fault, 1);
    EXPECT_EQ(Seal(in, out, R"({"version":"1.0"})"), c.result) << c.fault;
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.fault;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.fault;
    }
    EXPECT_FALSE(fs::exists(out)) << c.fault;
    EXPECT_TRUE(fm::WorkingFiles().empty()) << c.fault;
  }
  // Left set, the last fault could make the next call fail for its own reason, and the check for a
  // nonzero result would prove nothing about the missing input.
  unsetenv("VEMO_CRYPTANE_FAULTS");
  // A missing input is the kernel's open code, before any certificate is asked for.
  const int calls = chooser.calls;
  EXPECT_NE(Seal(dir + "/gone.pdf", out, R"({"version":"1.0"})"), 0);
  // Compared with the count taken just before the call, as the rows above may have asked for a
  // certificate already.
  EXPECT_EQ(chooser.calls, calls);
  EXPECT_TRUE(fm::WorkingFiles().empty());
}

TEST_F(SignContent, ChoiceClearedAfterSuccessUnlessKept) {
  const std::string in = Pdf("in.pdf");
  ASSERT_EQ(Seal(in, dir + "/a.pdf", "{\"version\":\"1.0\"}"), 0);
  const int afterFirst = chooser.calls;
  // At least one, not exactly one: the test leaves open how many questions a single choice takes.
  EXPECT_GE(afterFirst, 1);
  ASSERT_EQ(Seal(in, dir + "/b.pdf", "{\"version\":\"1.0\"}"), 0);
  EXPECT_GT(chooser.calls, afterFirst) << "asked again";
  // Sealing "b.pdf" has already cleared its choice, so the first call with this setting has to ask
  // again. That is the one extra question counted below, and "d.pdf" adds none.
  ctrl.m_bKeepCert = 1;
  const int kept = chooser.calls;
  ASSERT_EQ(Seal(in, dir + "/c.pdf", "{\"version\":\"1.0\"}"), 0);
  ASSERT_EQ(Seal(in, dir + "/d.pdf", "{\"version\":\"1.0\"}"), 0);
  EXPECT_EQ(chooser.calls, kept + 1) << "the second seal keeps the first one's choice";
}

TEST_F(SignContent, PictureJsonCarriesCertificateSealAndPicture) {
  // 10 and 8 are the lengths of "rsa-signer" and "rsa-seal". Choosing both beforehand gives the
  // method something to report without a chooser.
  ASSERT_EQ(SetCertSeal("rsa-signer", 10, "rsa-seal", 8, 0), 0);
  // A text of the viewer's own, different from the one in the record, so that an overwrite by the
  // method would show.
  ctrl.m_waterMark.ShowData = "viewer's watermark";
  const std::string json = Text(Call(ctrl, "FileGetSignContentPic",
                                     {std::string(R"({"version":"1.0","watermark":{"ShowData":"同意","FontSize":30,"ShowColor":"00FF0000"}})")}));
  ASSERT_FALSE(json.empty());
  const std::string file = dir + "/info.json";
  testdev::write_text(file, json);
  // Python parses the JSON apart from the control. Printing the list of keys checks their order as
  // well as their names, and the first six bytes of the decoded picture must be a GIF header.
  const std::string read = ctl::Run(
      "python3 -c \"import json,sys,base64; d=json.load(open(sys.argv[1],encoding='utf-8')); "
      "print(list(d)); print(d['certId'], d['esealMode'], base64.b64decode(d['sealFile']).decode(), "
      "base64.b64decode(d['signPic'])[:6].decode(), d['signPicDpi'])\" '" + file + "' 2>&1");
  EXPECT_EQ(read, "['certId', 'esealMode', 'sealFile', 'signPic', 'signPicDpi']\nrsa-signer 0 rsa-seal GIF89a " +
                      std::to_string(ctrl.m_picDPI) + "\n");
  EXPECT_TRUE(ctrl.m_sealPic.empty());
  EXPECT_FALSE(ctrl.m_sealPicGif.empty()) << "the prepared picture stays for the cursor";
  EXPECT_EQ(ctrl.m_waterMark.ShowData, "viewer's watermark") << "the viewer's settings are not the method's";
  // The seal text hands back to the certificate library as it is.
  std::string sealFile = json.substr(json.find("\"sealFile\" : \"") + 14);
  sealFile = sealFile.substr(0, sealFile.find('"'));
  // The text goes back still in Base64, not decoded, and the library accepts it in that form.
  EXPECT_EQ(SetCertSeal("rsa-signer", 10, sealFile.c_str(), static_cast<int>(sealFile.size()), 0), 0);

  // The choice was cleared: the seal query now fails and the picture is not handed out.
  PDF_Client_ClearCertID_ForJS();
  EXPECT_EQ(Text(Call(ctrl, "FileGetSignContentPic", {std::string(R"({"watermark":{"ShowData":"同意"}})")})), "");
  // A record without ShowData takes this method's last text, not the viewer's.
  ASSERT_EQ(SetCertSeal("rsa-signer", 10, "rsa-seal", 8, 0), 0);
  // The last text is the one passed in the calls above on this same control, so this check depends
  // on them. A ShowData that is present but empty is a different case and gives -1023.
  EXPECT_NE(Text(Call(ctrl, "FileGetSignContentPic", {std::string(R"({"watermark":{}})")})), "");
}

TEST_F(SignContent, PictureFailuresKeepTheirCodes) {
  struct Case {
    std::string json;
    const char* fault;
    int code;
  } cases[] = {
      {"not json", nullptr, -1015},
      {R"({"version":"1.0","watermark":[]})", nullptr, -1015},
      {R"({"version":"1.0","watermark":{"ShowData":""}})", nullptr, -1023},
      {R"({"watermark":{"ShowData":"同意"}})", "GetPicByContentInfo=4609", 4609},
  };
  for (const Case& c : cases) {
    // A new control starts with last error 0, so each code must come from this row's call.
    CTessarinCtrl fresh;
    // Only the last row names a fault; the others have to fail on the record itself.
    if (c.fault) setenv("VEMO_CRYPTANE_FAULTS", c.fault, 1);
    EXPECT_EQ(Text(Call(fresh, "FileGetSignContentPic", {c.json})), "") << c.json;
    EXPECT_EQ(Long(Call(fresh, "FileGetLastErr", {})), c.code) << c.json;
    unsetenv("VEMO_CRYPTANE_FAULTS");
  }
  // A failing certificate or seal query keeps no code and leaves the choice in place.
  for (const char* fault : {"GetSelectedCertId=4607", "GetSelectedSeal=4607"}) {
    CTessarinCtrl fresh;
    ASSERT_EQ(SetCertSeal("rsa-signer", 10, "rsa-seal", 8, 0), 0);
    setenv("VEMO_CRYPTANE_FAULTS", fault, 1);
    EXPECT_EQ(Text(Call(fresh, "FileGetSignContentPic", {std::string(R"({"watermark":{"ShowData":"同意"}})")})), "")
        << fault;
    // Removed before the seal is read back, since the GetSelectedSeal fault would otherwise make
    // that check fail too.
    unsetenv("VEMO_CRYPTANE_FAULTS");
    EXPECT_EQ(Long(Call(fresh, "FileGetLastErr", {})), 0) << fault;
    unsigned char seal[64] = {};
    // Carries the buffer's size in and the seal's length out; the string below is built from that
    // length and needs no closing zero.
    int length = sizeof seal;
    EXPECT_EQ(PDF_Client_GetSelectedSeal(seal, &length), 0) << fault;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(seal), static_cast<std::size_t>(length)), "rsa-seal") << fault;
  }
}

}  // namespace
